#pragma once

#include <libusb.h>

#include <cstdint>
#include <span>
#include <string>

namespace Vonari {

// Where a device sits on the bus, as "bus-port.port...": a device on bus 1 behind root port 4
// and hub port 2 is "1-4.2". A device that re-enumerates on the same socket keeps its path.
// Empty for no device; the bus number alone when libusb knows no ports.
std::string usbPortPath(libusb_device* device);

// The same text from the bus number and the port numbers, root port first.
std::string formatPortPath(uint8_t bus, std::span<const uint8_t> ports);

} // namespace Vonari
