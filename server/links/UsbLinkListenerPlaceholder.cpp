#include "links/UsbLinkListener.h"

// This build has no USB accessory host: the listener listens without error, no tablet ever
// connects through it, and its state stays "disabled".

namespace Vonari {

UsbLinkListener::UsbLinkListener(QObject* parent) : ILinkListener(parent) {}

UsbLinkListener::~UsbLinkListener() = default;

bool UsbLinkListener::listen(uint16_t)
{
    listening_ = true;
    return true;
}

void UsbLinkListener::close()
{
    listening_ = false;
}

bool UsbLinkListener::isListening() const
{
    return listening_;
}

QString UsbLinkListener::errorString() const
{
    return {};
}

ILink* UsbLinkListener::nextPendingConnection()
{
    return nullptr;
}

UsbStatus UsbLinkListener::status() const
{
    return {};
}

} // namespace Vonari
