#include "links/LaneSet.h"

#include "base/MutexLock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <utility>

namespace Vonari {

namespace {

using TileHeader = std::array<uint8_t, LaneSet::kTileHeaderBytes>;

void encodeHeader(const LaneTile& tile, TileHeader& header)
{
    uint8_t* out = header.data();
    qToLittleEndian(tile.tag, out);
    qToLittleEndian(tile.x, out + 4);
    qToLittleEndian(tile.y, out + 6);
    qToLittleEndian(tile.width, out + 8);
    qToLittleEndian(tile.height, out + 10);
    qToLittleEndian(tile.encoding, out + 12);
    qToLittleEndian(tile.length, out + 16);
}

// One lane's call, gathered from storage that every call on this thread reuses.
struct GatherScratch
{
    std::vector<TileHeader> headers;
    std::vector<SocketWriter::Piece> pieces;
};

} // namespace

void LaneSet::addFigures(LinkStats& total, const LinkStats& more)
{
    total.queuedBytes += more.queuedBytes;
    total.capacityBytes += more.capacityBytes;
    total.rttMicros = std::max(total.rttMicros, more.rttMicros);
    total.sendRate += more.sendRate;
    total.blockedMicros += more.blockedMicros;
    total.congestionWindow += more.congestionWindow;
    total.outstandingBytes += more.outstandingBytes;
}

LaneSet::LaneSet(Clock& clock, const TcpFigureSource& figures)
    : clock_(clock), figures_(figures)
{
    lanes_.reserve(kMaxLanes);
}

LaneSet::~LaneSet()
{
    closeAll();
}

void LaneSet::addLane(SOCKET socket, uint8_t number)
{
    if (socket == INVALID_SOCKET)
        return;
    UniqueSocket owned(socket);
    // A client that stops reading must fill the socket, not hold its writer in send for good.
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    setIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    MutexLock lock(mutex_);
    if (lanes_.size() >= kMaxLanes)
        return;
    auto writer = std::make_unique<SocketWriter>(socket, clock_);
    lanes_.push_back(
        {std::move(owned), number, std::move(writer), TcpInfoSampler(figures_, clock_)});
}

void LaneSet::closeAll()
{
    MutexLock lock(mutex_);
    // Each lane's writer stops before its socket closes (the order of Lane's members).
    lanes_.clear();
    lanesInUse = false;
}

int LaneSet::count() const
{
    MutexLock lock(mutex_);
    return int(lanes_.size());
}

void LaneSet::stats(LinkStats& stats)
{
    stats = LinkStats{};
    MutexLock lock(mutex_);
    for (Lane& lane : lanes_) {
        // The sampler sets the round-trip time rather than adding it, so each lane is sampled
        // into a record of its own before the lanes are combined.
        LinkStats figures;
        if (lane.writer) {
            figures.queuedBytes = lane.writer->queuedBytes();
            figures.outstandingBytes = figures.queuedBytes;
            figures.blockedMicros = lane.writer->blockedMicros();
        }
        lane.sampler.sample(lane.socket.get(), figures);
        addFigures(stats, figures);
    }
}

bool LaneSet::sendTiles(const std::vector<LaneTile>& tiles)
{
    if (tiles.empty())
        return true;
    MutexLock lock(mutex_);
    if (lanes_.empty())
        return false;
    if (lanes_.size() == 1) {
        Lane& lane = lanes_.front();
        return isLive(lane) && sendInOneStepLocked(*lane.writer, tiles);
    }
    TileHeader header;
    for (const LaneTile& tile : tiles) {
        SocketWriter* writer = leastQueuedLocked();
        if (!writer)
            return false;
        encodeHeader(tile, header);
        writer->enqueueFramed(reinterpret_cast<const char*>(header.data()), header.size(),
                              reinterpret_cast<const char*>(tile.payload), tile.length);
    }
    return true;
}

bool LaneSet::sendInOneStepLocked(SocketWriter& writer, const std::vector<LaneTile>& tiles)
{
    thread_local GatherScratch scratch;
    // Every header is in place before a piece points at one, so none moves afterwards.
    scratch.headers.resize(tiles.size());
    scratch.pieces.clear();
    for (size_t i = 0; i < tiles.size(); ++i)
        encodeHeader(tiles[i], scratch.headers[i]);
    for (size_t i = 0; i < tiles.size(); ++i) {
        scratch.pieces.push_back(
            {reinterpret_cast<const char*>(scratch.headers[i].data()), kTileHeaderBytes});
        if (tiles[i].length > 0)
            scratch.pieces.push_back(
                {reinterpret_cast<const char*>(tiles[i].payload), tiles[i].length});
    }
    writer.enqueueGather(scratch.pieces.data(), scratch.pieces.size());
    return true;
}

SocketWriter* LaneSet::leastQueuedLocked() const
{
    SocketWriter* chosen = nullptr;
    int64_t fewest = 0;
    for (const Lane& lane : lanes_) {
        if (!isLive(lane))
            continue;
        const int64_t queued = lane.writer->queuedBytes();
        if (!chosen || queued < fewest) {
            chosen = lane.writer.get();
            fewest = queued;
        }
    }
    return chosen;
}

LaneSet::DrainWatch LaneSet::busiest(int64_t budgetBytes) const
{
    MutexLock lock(mutex_);
    DrainWatch watch;
    if (lanes_.empty())
        return watch;
    watch.shareBytes = std::max<int64_t>(1, budgetBytes / int64_t(lanes_.size()));
    int64_t most = 0;
    for (const Lane& lane : lanes_) {
        if (!lane.writer)
            continue;
        const int64_t queued = lane.writer->queuedBytes();
        if (!watch.writer || queued > most) {
            watch.writer = lane.writer.get();
            most = queued;
        }
    }
    return watch;
}

// Both wait, or ask, outside the set's lock, so that arriving lanes are not held up and a
// notice due at once runs with no lock of the set's held.
void LaneSet::waitForDrain(int64_t budgetBytes, int milliseconds)
{
    sessionThread.check("LaneSet");
    const DrainWatch watch = busiest(budgetBytes);
    if (watch.writer)
        watch.writer->waitUntilQueuedBelow(watch.shareBytes, milliseconds);
}

bool LaneSet::noticeWhenDrained(int64_t budgetBytes, std::function<void()> notice)
{
    sessionThread.check("LaneSet");
    const DrainWatch watch = busiest(budgetBytes);
    if (!watch.writer)
        return false;
    watch.writer->noticeWhenQueuedBelow(watch.shareBytes, std::move(notice));
    return true;
}

} // namespace Vonari
