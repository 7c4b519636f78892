#pragma once

#include "base/Clock.h"
#include "links/LinkStats.h"
#include "links/TcpFigureSource.h"

#include <winsock2.h>

#include <cstdint>

namespace Vonari {

// Adds one socket's send-buffer size and TCP figures to a link's statistics, and turns the
// bytes the socket sent into a send rate: a new rate point at most every 500 ms. The TCP
// figures are read at every sample, as the flow control needs the bytes in flight each time,
// unless the stack cannot have moved them since the last read: an idle session samples its
// link every few milliseconds, and the read is a system call. The send-buffer size, which only
// the figures' reader looks at, is read again at most as often as the rate moves.
class TcpInfoSampler
{
public:
    static constexpr uint64_t kRateIntervalMicros = 500'000;
    static constexpr int64_t kHandedUnknown = -1;

    TcpInfoSampler(const TcpFigureSource& source, Clock& clock);

    // Adds to the record; the round-trip time is set, not added. Nothing for INVALID_SOCKET.
    // handedBytes counts every byte ever given to the socket's sender, queued ones included;
    // with it, a socket whose last read found nothing queued or in flight and which was given
    // nothing since keeps the figures of that read. The record's queuedBytes must be filled in.
    void sample(SOCKET socket, LinkStats& stats, int64_t handedBytes = kHandedUnknown);

private:
    // The stack's figures now, or those of the last read while they cannot have moved.
    bool tcpInfo(SOCKET socket, const LinkStats& stats, int64_t handedBytes);
    void updateRate(uint64_t sentBytes, uint64_t now);
    void readSendBuffer(SOCKET socket, uint64_t now);
    uint64_t nowMicros() const { return uint64_t(clock_->nowNs() / 1000); }

    const TcpFigureSource* source_;
    Clock* clock_; // a pointer, so that a sampler can be moved into place
    uint64_t pointMicros_ = 0; // time of the last rate point
    uint64_t pointBytes_ = 0;  // bytes sent at that point; 0 before the first point
    uint64_t rate_ = 0;        // bytes per second
    bool sendBufferRead_ = false;
    uint64_t sendBufferMicros_ = 0; // when it was last read
    int sendBuffer_ = -1;           // -1 when the last read failed
    TCP_INFO_v0 info_{};            // the last read's figures
    // The bytes handed over at the last read, when it found them all acknowledged; unknown
    // otherwise.
    int64_t settledAt_ = kHandedUnknown;
};

} // namespace Vonari
