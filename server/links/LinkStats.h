#pragma once

#include <cstdint>

namespace Vonari {

// A link's transmit figures, which pace a session's sending. Zero means unknown.
struct LinkStats
{
    int64_t queuedBytes = 0;      // accepted by the link, not yet taken by the transport
    int64_t capacityBytes = 0;    // the transport's send buffer or send queue
    int64_t rttMicros = 0;        // smoothed round-trip time
    int64_t sendRate = 0;         // bytes per second that left lately, retransmissions excluded
    int64_t blockedMicros = 0;    // total time the writer waited for socket room; never reset
    int64_t congestionWindow = 0; // bytes
    int64_t outstandingBytes = 0; // queuedBytes plus what the network holds unacknowledged
};

} // namespace Vonari
