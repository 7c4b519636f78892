#include "links/TcpInfoSampler.h"

namespace Vonari {

TcpInfoSampler::TcpInfoSampler(const TcpFigureSource& source, Clock& clock)
    : source_(&source)
    , clock_(&clock)
{
}

void TcpInfoSampler::sample(SOCKET socket, LinkStats& stats)
{
    if (socket == INVALID_SOCKET)
        return;
    const uint64_t now = nowMicros();
    readSendBuffer(socket, now);
    if (sendBuffer_ >= 0)
        stats.capacityBytes += sendBuffer_;
    TCP_INFO_v0 info{};
    if (source_->tcpInfo(socket, info)) {
        if (info.RttUs != 0)
            stats.rttMicros = info.RttUs;
        stats.congestionWindow += info.Cwnd;
        stats.outstandingBytes += info.BytesInFlight;
        // Retransmissions are not new bytes for the client.
        const uint64_t sent =
            info.BytesOut > info.BytesRetrans ? info.BytesOut - info.BytesRetrans : 0;
        if (sent != 0)
            updateRate(sent, now);
    }
    stats.sendRate += static_cast<int64_t>(rate_);
}

void TcpInfoSampler::readSendBuffer(SOCKET socket, uint64_t now)
{
    if (sendBufferRead_ && now - sendBufferMicros_ < kRateIntervalMicros)
        return;
    int bytes = 0;
    sendBuffer_ = source_->sendBufferBytes(socket, bytes) ? bytes : -1;
    sendBufferRead_ = true;
    sendBufferMicros_ = now;
}

void TcpInfoSampler::updateRate(uint64_t sentBytes, uint64_t now)
{
    if (pointBytes_ == 0) {
        pointMicros_ = now;
        pointBytes_ = sentBytes;
        return;
    }
    if (now < pointMicros_ + kRateIntervalMicros || sentBytes < pointBytes_)
        return;
    const uint64_t elapsed = now - pointMicros_;
    rate_ = (sentBytes - pointBytes_) * 1'000'000 / elapsed;
    pointMicros_ = now;
    pointBytes_ = sentBytes;
}

} // namespace Vonari
