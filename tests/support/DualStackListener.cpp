/*
 * Opens one TCP listener for both IP versions and reports its port; Winsock must already be
 * started.
 */
#include "support/DualStackListener.h"

#include <ws2tcpip.h>

namespace Vonari {

SOCKET openDualStackListener(uint16_t& port, int backlog)
{
    const SOCKET listener = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return INVALID_SOCKET;
    // Windows sets IPV6_V6ONLY by default; it must be cleared before bind for IPv4 clients to get
    // through.
    const int off = 0;
    sockaddr_in6 address{};
    // The zeroed rest means any address and port 0, for which bind picks a free port that
    // getsockname reads back.
    address.sin6_family = AF_INET6;
    int length = sizeof address;
    if (setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                   sizeof off)
            != 0
        || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(listener, backlog) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin6_port);
    return listener;
}

} // namespace Vonari
