/*
 * Takes libusb's device list in the constructor and frees it in the destructor. devices() views
 * that array without copying it, so the span must not outlive the object.
 */
#include "usb/UsbDeviceList.h"

namespace Vonari {

UsbDeviceList::UsbDeviceList(libusb_context* context)
{
    if (context == nullptr)
        return;
    count_ = libusb_get_device_list(context, &devices_);
    if (count_ < 0)
        devices_ = nullptr;
}

UsbDeviceList::~UsbDeviceList()
{
    // Also drops the list's references to its devices.
    if (devices_ != nullptr)
        libusb_free_device_list(devices_, 1);
}

std::span<libusb_device* const> UsbDeviceList::devices() const
{
    if (devices_ == nullptr)
        return {};
    return {devices_, size_t(count_)};
}

} // namespace Vonari
