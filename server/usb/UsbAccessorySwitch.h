#pragma once

#include <libusb.h>

#include <cstdint>
#include <string>

namespace Vonari {

// The vendor control requests that switch a device into accessory mode, each with libusb's
// result: bytes transferred, or a negative error code.

// ACCESSORY_GET_PROTOCOL; the version is set only when both of its bytes came back.
int requestAccessoryProtocol(libusb_device_handle* handle, uint16_t& version);
// ACCESSORY_SEND_STRING of one identity string, with its terminating zero.
int sendAccessoryString(libusb_device_handle* handle, int index, const std::string& text);
// ACCESSORY_START: the device leaves the bus and comes back in accessory mode.
int startAccessoryMode(libusb_device_handle* handle);

} // namespace Vonari
