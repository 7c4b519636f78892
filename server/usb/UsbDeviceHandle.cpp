/*
 * Opens a USB device, claims an interface on it and undoes both in reverse order. open comes
 * first, since claim and serialNumber work through the handle it stores; close, which open and the
 * destructor also call, does nothing without a handle.
 */
#include "usb/UsbDeviceHandle.h"

#include <utility>

namespace Vonari {

UsbDeviceHandle::~UsbDeviceHandle()
{
    close();
}

int UsbDeviceHandle::open(libusb_device* device)
{
    close();
    if (device == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    // handle_ is already null here, so a failed open leaves the object closed.
    libusb_device_handle* opened = nullptr;
    const int result = libusb_open(device, &opened);
    if (result == LIBUSB_SUCCESS)
        handle_ = opened;
    return result;
}

int UsbDeviceHandle::claim(int interfaceNumber)
{
    if (handle_ == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    const int result = libusb_claim_interface(handle_, interfaceNumber);
    if (result == LIBUSB_SUCCESS)
        claimedInterface_ = interfaceNumber;
    return result;
}

libusb_device_handle* UsbDeviceHandle::release()
{
    // Both members are reset, so a later close or the destructor leaves the caller's handle alone.
    claimedInterface_ = -1;
    return std::exchange(handle_, nullptr);
}

void UsbDeviceHandle::close()
{
    if (handle_ == nullptr)
        return;
    if (claimedInterface_ >= 0) {
        libusb_release_interface(handle_, claimedInterface_);
        claimedInterface_ = -1;
    }
    libusb_close(std::exchange(handle_, nullptr));
}

std::string UsbDeviceHandle::serialNumber() const
{
    if (handle_ == nullptr)
        return {};
    libusb_device_descriptor descriptor{};
    // String index 0 is how a USB device says it has no serial number.
    if (libusb_get_device_descriptor(libusb_get_device(handle_), &descriptor) != LIBUSB_SUCCESS
        || descriptor.iSerialNumber == 0)
        return {};
    unsigned char text[256];
    const int length = libusb_get_string_descriptor_ascii(handle_, descriptor.iSerialNumber, text,
                                                          sizeof text);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(text), size_t(length));
}

} // namespace Vonari
