/*
 * Wraps three libusb control transfers on an already open device, which the host sends in order:
 * version query, identity strings, start; each blocks for at most a second and keeps no state.
 */
#include "usb/UsbAccessorySwitch.h"

#include <vector>

namespace Vonari {

namespace {

// Vendor requests to the device as a whole, in each direction.
constexpr uint8_t kVendorToHost = 0xC0;
constexpr uint8_t kVendorToDevice = 0x40;

constexpr uint8_t kGetProtocol = 51;
constexpr uint8_t kSendString = 52;
constexpr uint8_t kStart = 53;

constexpr unsigned int kTimeoutMs = 1000;

} // namespace

int requestAccessoryProtocol(libusb_device_handle* handle, uint16_t& version)
{
    unsigned char answer[2] = {};
    const int result =
        libusb_control_transfer(handle, kVendorToHost, kGetProtocol, 0, 0, answer, 2, kTimeoutMs);
    // Bytes 02 00 give version 2; a shorter answer or an error leaves the caller's value
    // untouched.
    if (result >= 2)
        version = uint16_t(answer[0] | answer[1] << 8); // little-endian
    return result;
}

int sendAccessoryString(libusb_device_handle* handle, int index, const std::string& text)
{
    std::vector<unsigned char> data(text.begin(), text.end());
    // The length sent counts this zero, so "0001" goes out as five bytes.
    data.push_back(0);
    return libusb_control_transfer(handle, kVendorToDevice, kSendString, 0, uint16_t(index),
                                   data.data(), uint16_t(data.size()), kTimeoutMs);
}

int startAccessoryMode(libusb_device_handle* handle)
{
    return libusb_control_transfer(handle, kVendorToDevice, kStart, 0, 0, nullptr, 0, kTimeoutMs);
}

} // namespace Vonari
