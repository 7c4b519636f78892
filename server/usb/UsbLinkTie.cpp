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
        MutexLock lock(mutex_);
        disconnected = cutLocked();
    }
    // Outside the lock: the handler may ask the link for its figures, which takes it.
    if (disconnected)
        disconnected();
}

void UsbLinkTie::endStalled()
{
    ILink::Handler disconnected;
    {
        MutexLock lock(mutex_);
        if (manager_ != nullptr)
            manager_->endStalledSession(*link_);
        disconnected = cutLocked();
    }
    if (disconnected)
        disconnected();
}

ILink::Handler UsbLinkTie::cutLocked()
{
    manager_ = nullptr;
    return link_ != nullptr ? link_->markClosed() : ILink::Handler();
}

void UsbLinkTie::release(bool linkGoing)
{
    MutexLock lock(mutex_);
    // The client session has given the link up: the client hears the session is over.
    if (manager_ != nullptr)
        manager_->dropLink(*link_, UsbGoodbyeReason::Shutdown);
    manager_ = nullptr;
    if (linkGoing)
        link_ = nullptr;
}

} // namespace Vonari
