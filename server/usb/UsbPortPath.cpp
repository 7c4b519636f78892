/*
 * Names a USB device by its place on the bus, built from libusb's bus number and chain of port
 * numbers.
 */
#include "usb/UsbPortPath.h"

namespace Vonari {

namespace {

constexpr int kMaximumPorts = 8;

} // namespace

std::string usbPortPath(libusb_device* device)
{
    if (device == nullptr)
        return {};
    uint8_t ports[kMaximumPorts];
    const int count = libusb_get_port_numbers(device, ports, kMaximumPorts);
    // A libusb error is a negative count, taken as no ports, so the path is the bus number.
    return formatPortPath(libusb_get_bus_number(device),
                          std::span<const uint8_t>(ports, count > 0 ? size_t(count) : 0));
}

std::string formatPortPath(uint8_t bus, std::span<const uint8_t> ports)
{
    std::string path = std::to_string(bus);
    for (size_t i = 0; i < ports.size(); ++i)
        path.append(i == 0 ? "-" : ".").append(std::to_string(ports[i]));
    return path;
}

} // namespace Vonari
