#pragma once

#include <libusb.h>

#include <span>

namespace Vonari {

// The devices libusb sees on a context at the time of construction. A device taken from the
// list stays usable only while the list exists or while a handle to it is open.
class UsbDeviceList
{
public:
    explicit UsbDeviceList(libusb_context* context);
    ~UsbDeviceList();

    UsbDeviceList(const UsbDeviceList&) = delete;
    UsbDeviceList& operator=(const UsbDeviceList&) = delete;

    // -1 without a context, else libusb's count or its (negative) error code.
    ssize_t count() const { return count_; }
    // Empty when listing failed.
    std::span<libusb_device* const> devices() const;

private:
    libusb_device** devices_ = nullptr;
    ssize_t count_ = -1;
};

} // namespace Vonari
