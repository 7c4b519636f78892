#pragma once

#include <libusb.h>

#include <string>

namespace Vonari {

// Owns one open libusb device handle and remembers the interface claimed through it, which it
// releases before closing. Results are libusb's own codes.
class UsbDeviceHandle
{
public:
    UsbDeviceHandle() = default;
    ~UsbDeviceHandle();

    UsbDeviceHandle(const UsbDeviceHandle&) = delete;
    UsbDeviceHandle& operator=(const UsbDeviceHandle&) = delete;

    // Closes what it held first; LIBUSB_ERROR_INVALID_PARAM for no device.
    int open(libusb_device* device);
    // LIBUSB_ERROR_NO_DEVICE without an open handle.
    int claim(int interfaceNumber);
    // Hands the handle over as it is, interface still claimed; the new owner releases and
    // closes it.
    libusb_device_handle* release();
    void close();

    // The device's serial number string; empty when it has none or cannot be read.
    std::string serialNumber() const;

    libusb_device_handle* get() const { return handle_; }
    int claimedInterface() const { return claimedInterface_; }

private:
    libusb_device_handle* handle_ = nullptr;
    int claimedInterface_ = -1;
};

} // namespace Vonari
