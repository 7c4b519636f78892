#include "links/TcpInfoSampler.h"

namespace Vonari {

TcpInfoSampler::TcpInfoSampler(const TcpFigureSource& source, Clock& clock)
    : source_(&source)
    , clock_(&clock)
{
}

void TcpInfoSampler::sample(SOCKET socket, LinkStats& stats, int64_t handedBytes)
{
    if (socket == INVALID_SOCKET)
        return;
    const uint64_t now = nowMicros();
    readSendBuffer(socket, now);
    if (sendBuffer_ >= 0)
        stats.capacityBytes += sendBuffer_;
    if (tcpInfo(socket, stats, handedBytes)) {
        if (info_.RttUs != 0)
            stats.rttMicros = info_.RttUs;
        stats.congestionWindow += info_.Cwnd;
        stats.outstandingBytes += info_.BytesInFlight;
        // Retransmissions are not new bytes for the client.
        const uint64_t sent =
            info_.BytesOut > info_.BytesRetrans ? info_.BytesOut - info_.BytesRetrans : 0;
        if (sent != 0)
            updateRate(sent, now);
    }
    stats.sendRate += static_cast<int64_t>(rate_);
}

bool TcpInfoSampler::tcpInfo(SOCKET socket, const LinkStats& stats, int64_t handedBytes)
{
    // Without new bytes to send nothing moves the figures: no acknowledgement can come, and so
    // neither the round trip, the window nor the counts of bytes change.
    if (handedBytes != kHandedUnknown && handedBytes == settledAt_ && stats.queuedBytes == 0)
        return true;
    settledAt_ = kHandedUnknown;
    info_ = {};
    if (!source_->tcpInfo(socket, info_))
        return false;
    if (stats.queuedBytes == 0 && info_.BytesInFlight == 0)
        settledAt_ = handedBytes;
    return true;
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
