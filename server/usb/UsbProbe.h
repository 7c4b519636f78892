#pragma once

#include "usb/UsbStatus.h"

#include <libusb.h>

#include <cstdint>
#include <string>

namespace Vonari {

// A device the probe's verdict examines.
struct ProbeCandidate
{
    libusb_device* device = nullptr; // a reference held by the probe's device list
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string portPath;
    int accessoryInterface = -1; // -1: the active configuration has no accessory interface
    bool accessoryMode = false;
};

// The whole report on standard output: every USB device with its descriptors and device nodes,
// with claimTest an open and claim of each candidate, then the verdict. Answers 0 when nothing
// is wrong, 1 when USB cannot be probed, 2 when a fault was diagnosed.
int usbProbe(bool claimTest);

// Opens the candidate and claims its accessory interface, and lets both go again; NoFault when
// the device is usable.
UsbStatus::Fault probeOpenClaim(const ProbeCandidate& candidate);

// Report sections.
void printConfiguration(libusb_device* device);
void printEndpoints(const libusb_interface_descriptor& setting);
void printDeviceNodes(uint16_t vendorId, uint16_t productId);

} // namespace Vonari
