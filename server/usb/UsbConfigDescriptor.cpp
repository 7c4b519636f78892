/*
 * Pairs libusb's fetch of the active configuration with its free, leaving the pointer null when
 * the fetch fails.
 */
#include "usb/UsbConfigDescriptor.h"

namespace Vonari {

UsbConfigDescriptor::UsbConfigDescriptor(libusb_device* device)
{
    if (device != nullptr && libusb_get_active_config_descriptor(device, &descriptor_) != 0)
        descriptor_ = nullptr;
}

UsbConfigDescriptor::~UsbConfigDescriptor()
{
    if (descriptor_ != nullptr)
        libusb_free_config_descriptor(descriptor_);
}

} // namespace Vonari
