#pragma once

#include "base/Mutex.h"
#include "base/ThreadCheck.h"
#include "links/LinkStats.h"
#include "links/SocketWriter.h"
#include "links/TcpFigureSource.h"
#include "links/TcpInfoSampler.h"
#include "links/UniqueSocket.h"

#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vonari {

// One tile as the session hands it to its lanes. The payload stays the caller's.
struct LaneTile
{
    uint32_t tag = 0; // the serial of the update the tile belongs to
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t encoding = 0;
    uint32_t length = 0;
    const uint8_t* payload = nullptr;
};

// A session's extra tile connections beside its RFB link: each lane sends through a writer
// thread of its own, and a tile goes to the lane with the least backlog.
//
// Lock order: the lane server's mutex, then this set's, then a writer's.
class LaneSet
{
public:
    static constexpr size_t kMaxLanes = 8;
    // In front of every tile on a lane, all fields little-endian: tag, x, y, width, height,
    // encoding, payload length.
    static constexpr size_t kTileHeaderBytes = 20;

    // Each lane's TCP figures are read from figures; clock times the lanes' writers and rates.
    explicit LaneSet(Clock& clock, const TcpFigureSource& figures = TcpFigureSource::system());
    ~LaneSet();

    LaneSet(const LaneSet&) = delete;
    LaneSet& operator=(const LaneSet&) = delete;

    // Takes the socket, which becomes non-blocking; beyond kMaxLanes it is closed at once.
    // Runs on the lane server's thread.
    void addLane(SOCKET socket, uint8_t number) EXCLUDES(mutex_);
    // Stops every writer and closes every lane; the set is empty and usable again.
    void closeAll() EXCLUDES(mutex_);
    int count() const EXCLUDES(mutex_);
    // Replaces the record with the lanes' figures summed, but for the round-trip time, which
    // is the largest of the lanes'.
    void stats(LinkStats& stats) EXCLUDES(mutex_);
    // Queues every tile, header and payload, before returning; false when no lane could take
    // them. The tiles of a call stay in order on one lane; over several, each goes to the lane
    // with the fewest queued bytes at that moment.
    bool sendTiles(const std::vector<LaneTile>& tiles) EXCLUDES(mutex_);
    // Waits up to that long for the busiest lane to hold less than its share of the budget.
    // Session thread only.
    void waitForDrain(int64_t budgetBytes, int milliseconds) EXCLUDES(mutex_);
    // Asks the busiest lane to call notice once, from its writer's thread, when it holds less
    // than its share of the budget (at once, on this thread, when it does already); false with
    // no lane to ask. Session thread only.
    bool noticeWhenDrained(int64_t budgetBytes, std::function<void()> notice) EXCLUDES(mutex_);

    // Adds one set of transports' figures to another's: sums, but for the round-trip time, the
    // larger of the two, since the slowest path sets the pace.
    static void addFigures(LinkStats& total, const LinkStats& more);

    // Session thread only: the client confirmed its lanes, until closeAll.
    void confirmInUse()
    {
        sessionThread.check("LaneSet");
        lanesInUse = true;
    }
    bool inUse() const { return lanesInUse; }

private:
    bool lanesInUse = false; // session thread only
    ThreadCheck sessionThread;
    struct Lane
    {
        UniqueSocket socket; // closed after the writer has stopped
        uint8_t number = 0;  // the client's, from its hello; plays no part in choosing
        std::unique_ptr<SocketWriter> writer;
        TcpInfoSampler sampler;
    };

    static bool isLive(const Lane& lane) { return lane.writer && !lane.writer->isDead(); }
    // Null when no lane is live.
    SocketWriter* leastQueuedLocked() const REQUIRES(mutex_);

    // The writer of the lane that holds the most, the earliest on a tie, and that lane's share
    // of a budget: the budget over the lanes, at least 1.
    struct DrainWatch
    {
        SocketWriter* writer = nullptr; // null with no lane to watch
        int64_t shareBytes = 0;
    };
    // The writer stays after the lock is let go: only the session thread removes lanes.
    DrainWatch busiest(int64_t budgetBytes) const EXCLUDES(mutex_);
    // The writer is a lane's, which stays only while the lock is held.
    bool sendInOneStepLocked(SocketWriter& writer, const std::vector<LaneTile>& tiles)
        REQUIRES(mutex_);

    Clock& clock_;
    const TcpFigureSource& figures_;
    mutable Mutex mutex_;
    std::vector<Lane> lanes_ GUARDED_BY(mutex_); // in arrival order
};

} // namespace Vonari
