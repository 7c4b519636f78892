#pragma once

#include "links/ILinkListener.h"

#include <QTcpServer>

#include <cstdint>

namespace Vonari {

// The port a TCP listener told to listen on port 0 got: its server socket is its child.
inline uint16_t listenerPort(const ILinkListener& listener)
{
    const auto* server = listener.findChild<QTcpServer*>();
    return server ? server->serverPort() : 0;
}

} // namespace Vonari
