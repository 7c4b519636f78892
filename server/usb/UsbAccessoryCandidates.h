#pragma once

#include "usb/IUsbPipe.h"

#include <libusb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {

class UsbDeviceList;

inline constexpr uint16_t kAccessoryVendorId = 0x18D1;

// The vendors whose devices the accessory host tries to switch into accessory mode.
inline constexpr std::array<uint16_t, 12> accessoryVendorIds = {
    0x0E8D, // MediaTek
    0x18D1, // Google
    0x04E8, // Samsung
    0x12D1, // Huawei
    0x0502, // Acer
    0x0FCE, // Sony Ericsson
    0x22B8, // Motorola
    0x1004, // LG Electronics
    0x2A70, // OnePlus
    0x054C, // Sony
    0x2717, // Xiaomi
    0x0BB4, // HTC
};

// A device already in accessory mode (with or without the debug interface beside it).
bool isAccessoryMode(uint16_t vendorId, uint16_t productId);
// The audio-only accessory products, which have no accessory interface.
bool isAccessoryAudioOnly(uint16_t vendorId, uint16_t productId);

// One device of a scan that the host may switch or open.
struct AccessoryCandidate
{
    libusb_device* device = nullptr; // a reference held by the scan's device list
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string portPath;
    bool accessoryMode = false;
};

// The devices of the listed vendors and those in accessory mode, accessory mode first; within
// each group in the list's order. Valid while the list lives.
std::vector<AccessoryCandidate> scanCandidates(const UsbDeviceList& list);

// The first alternate setting of the active configuration that is the accessory interface
// (vendor class and subclass, protocol 0) with a bulk IN and a bulk OUT endpoint; none when
// the device has no such setting.
std::optional<AccessoryEndpoints> findAccessoryInterface(libusb_device* device);

} // namespace Vonari
