#pragma once

#include "links/ILinkListener.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <cstdint>

namespace Vonari {

// The port a TCP listener told to listen on port 0 got: its server socket is its child.
inline uint16_t listenerPort(const ILinkListener& listener)
{
    const auto* server = listener.findChild<QTcpServer*>();
    return server ? server->serverPort() : 0;
}

class ILink;

// The next link the listener accepts, running the main thread's events meanwhile; null when
// none came in time. The caller owns it.
inline ILink* acceptLink(ILinkListener& listener, int milliseconds)
{
    ILink* link = nullptr;
    waitUntil(
        [&] {
            QCoreApplication::processEvents();
            link = listener.nextPendingConnection();
            return link != nullptr;
        },
        milliseconds);
    return link;
}

} // namespace Vonari
