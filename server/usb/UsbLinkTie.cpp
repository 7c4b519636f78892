#include "usb/UsbLinkTie.h"

#include "usb/UsbLink.h"
#include "usb/UsbSessionManager.h"

namespace Vonari {

UsbLinkTie::UsbLinkTie(UsbSessionManager& manager, UsbLink& link)
    : manager_(&manager)
    , link_(&link)
{
}

void UsbLinkTie::cut()
{
    ILink::Handler disconnected;
    {
        std::lock_guard lock(mutex_);
        manager_ = nullptr;
        if (link_ != nullptr)
            disconnected = link_->markClosed();
    }
    // Outside the lock: the handler may ask the link for its figures, which takes it.
    if (disconnected)
        disconnected();
}

void UsbLinkTie::release(bool linkGoing)
{
    std::lock_guard lock(mutex_);
    if (manager_ != nullptr)
        manager_->dropLink(*link_);
    manager_ = nullptr;
    if (linkGoing)
        link_ = nullptr;
}

} // namespace Vonari
