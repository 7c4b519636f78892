#pragma once

#include <libusb.h>

namespace Vonari {

// Owns a device's active configuration descriptor; null when the device or libusb gave none.
class UsbConfigDescriptor
{
public:
    explicit UsbConfigDescriptor(libusb_device* device);
    ~UsbConfigDescriptor();

    UsbConfigDescriptor(const UsbConfigDescriptor&) = delete;
    UsbConfigDescriptor& operator=(const UsbConfigDescriptor&) = delete;

    const libusb_config_descriptor* get() const { return descriptor_; }
    const libusb_config_descriptor* operator->() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ != nullptr; }

private:
    libusb_config_descriptor* descriptor_ = nullptr;
};

} // namespace Vonari
