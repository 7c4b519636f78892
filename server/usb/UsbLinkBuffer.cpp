/*
 * Ties the stager to its link's open state and frame sending.
 */
#include "usb/UsbLinkBuffer.h"

#include "usb/UsbLink.h"

namespace Vonari {

UsbLinkBuffer::UsbLinkBuffer(UsbLink& link)
    : StagingBuffer(ILink::LittleEndian)
    , link_(link)
{
}

bool UsbLinkBuffer::isOpen() const
{
    return link_.isConnected();
}

bool UsbLinkBuffer::pushOn(const char* data, int64_t length)
{
    // May wait for queue room; false when the frame was not sent.
    return link_.sendFrame(data, length);
}

} // namespace Vonari
