#pragma once

#include <winsock2.h>

#include <cstdint>

namespace Vonari {

// A listening IPv6 socket on a port of the system's choosing, reachable from IPv4 too;
// INVALID_SOCKET when any step fails. The port is set on success.
SOCKET openDualStackListener(uint16_t& port, int backlog);

} // namespace Vonari
