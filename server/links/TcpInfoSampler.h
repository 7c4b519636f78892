#pragma once

#include "links/LinkStats.h"
#include "links/TcpFigureSource.h"

#include <winsock2.h>

#include <cstdint>

namespace Vonari {

// Adds one socket's send-buffer size and TCP figures to a link's statistics, and turns the
// bytes the socket sent into a send rate: a new rate point at most every 500 ms.
class TcpInfoSampler
{
public:
    static constexpr uint64_t kRateIntervalMicros = 500'000;

    // Steady time in microseconds.
    using Clock = uint64_t (*)();
    static uint64_t steadyMicros();

    explicit TcpInfoSampler(const TcpFigureSource& source = TcpFigureSource::system(),
                            Clock clock = steadyMicros);

    // Adds to the record; the round-trip time is set, not added. Nothing for INVALID_SOCKET.
    void sample(SOCKET socket, LinkStats& stats);

private:
    void updateRate(uint64_t sentBytes);

    const TcpFigureSource* source_;
    Clock clock_;
    uint64_t pointMicros_ = 0; // time of the last rate point
    uint64_t pointBytes_ = 0;  // bytes sent at that point; 0 before the first point
    uint64_t rate_ = 0;        // bytes per second
};

} // namespace Vonari
