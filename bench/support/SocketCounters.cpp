#include "support/SocketCounters.h"

// The C library's copy of tcp_info lacks the byte counters.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace Vonari {

int64_t bytesReceived(int socket)
{
    struct tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    return int64_t(info.tcpi_bytes_received);
}

} // namespace Vonari
