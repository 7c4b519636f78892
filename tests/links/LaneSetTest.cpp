#include "support/AskingThread.h"
#include "support/LaneClient.h"
#include "support/WaitUntil.h"

#include "links/LaneSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// A session's lane set over real loopback connections, each read by a lane client.

namespace Vonari {
namespace {

constexpr int kLaneWaitMs = 10000;
// More than loopback's socket buffers hold, so that a lane whose client stops reading keeps
// most of it queued.
constexpr size_t kFloodBytes = 32 * 1024 * 1024;

// A lane set whose lanes were accepted here, each with its client.
class Lanes
{
public:
    explicit Lanes(const TcpFigureSource& figures = TcpFigureSource::system())
        : set(Clock::steady(), figures)
    {
    }

    // Connects one more client and hands the server's end to the set; the accepted socket.
    SOCKET add(bool reading = true)
    {
        clients.push_back(std::make_unique<LaneClient>(acceptor.port(), QByteArray(), reading));
        const SOCKET socket = acceptor.take();
        EXPECT_NE(socket, INVALID_SOCKET);
        set.addLane(socket, uint8_t(clients.size() - 1));
        return socket;
    }

    LaneClient& client(size_t i) { return *clients[i]; }

    LaneAcceptor acceptor;
    std::vector<std::unique_ptr<LaneClient>> clients;
    LaneSet set{Clock::steady()};
};

LaneTile tileOf(uint32_t tag, const std::vector<uint8_t>& payload, int32_t encoding = 21)
{
    return LaneTile{tag,      uint16_t(tag * 16),           uint16_t(tag * 8), 256, 64,
                    encoding, uint32_t(payload.size()), payload.data()};
}

void expectTile(const ReceivedTile& got, const LaneTile& sent)
{
    EXPECT_EQ(got.tag, sent.tag);
    EXPECT_EQ(got.x, sent.x);
    EXPECT_EQ(got.y, sent.y);
    EXPECT_EQ(got.width, sent.width);
    EXPECT_EQ(got.height, sent.height);
    EXPECT_EQ(got.encoding, sent.encoding);
    EXPECT_EQ(got.payload, QByteArray(reinterpret_cast<const char*>(sent.payload),
                                      qsizetype(sent.length)));
}

TEST(LaneSet, OneLaneCarriesTheTilesOfEachCallTogetherAndInOrder)
{
    Lanes lanes;
    lanes.add();
    const std::vector<uint8_t> hundred(100, 0x5a);
    const std::vector<uint8_t> none;
    const std::vector<uint8_t> other{1, 2, 3};
    const std::vector<LaneTile> first{tileOf(7, hundred, -7), tileOf(7, none, 26)};
    const std::vector<LaneTile> second{tileOf(8, other)};
    ASSERT_TRUE(lanes.set.sendTiles(first));
    ASSERT_TRUE(lanes.set.sendTiles(second));

    ASSERT_TRUE(lanes.client(0).waitForTiles(3));
    // Headers and payloads back to back: 20 + 100 + 20, then 20 + 3.
    EXPECT_EQ(lanes.client(0).peer.receivedCount(), 20 + 100 + 20 + 20 + 3);
    const std::vector<ReceivedTile> got = lanes.client(0).tiles();
    expectTile(got[0], first[0]);
    expectTile(got[1], first[1]);
    expectTile(got[2], second[0]);
}

TEST(LaneSet, ATileGoesToTheLaneWithTheFewestQueuedBytesTheEarliestOnATie)
{
    Lanes lanes;
    lanes.add(false); // its client reads nothing for now
    lanes.add();
    lanes.add();
    // All three are empty: the flood goes to the first, where most of it stays queued.
    const std::vector<uint8_t> flood(kFloodBytes, 0x11);
    ASSERT_TRUE(lanes.set.sendTiles({tileOf(1, flood)}));

    const std::vector<uint8_t> payload(1000, 0x22);
    std::vector<LaneTile> small;
    for (uint32_t tag = 2; tag < 42; ++tag)
        small.push_back(tileOf(tag, payload));
    ASSERT_TRUE(lanes.set.sendTiles(small));

    const auto arrivedElsewhere = [&] {
        return lanes.client(1).tiles().size() + lanes.client(2).tiles().size();
    };
    ASSERT_TRUE(waitUntil([&] { return arrivedElsewhere() == small.size(); }, kLaneWaitMs));
    std::map<uint32_t, ReceivedTile> byTag;
    for (size_t lane = 1; lane < 3; ++lane)
        for (ReceivedTile& tile : lanes.client(lane).tiles())
            byTag[tile.tag] = std::move(tile);
    ASSERT_EQ(byTag.size(), small.size());
    for (const LaneTile& tile : small)
        expectTile(byTag[tile.tag], tile);

    lanes.client(0).peer.setReading(true);
    ASSERT_TRUE(lanes.client(0).waitForTiles(1));
    EXPECT_EQ(lanes.client(0).peer.receivedCount(), qsizetype(20 + kFloodBytes))
        << "the busy lane got the flood alone";
}

TEST(LaneSet, ANinthLaneIsClosedAndTheEightOthersKeepWorking)
{
    Lanes lanes;
    for (size_t i = 0; i < LaneSet::kMaxLanes; ++i)
        lanes.add();
    lanes.add();
    EXPECT_EQ(lanes.set.count(), int(LaneSet::kMaxLanes));
    EXPECT_TRUE(lanes.client(LaneSet::kMaxLanes).peer.waitForServerClose());

    const std::vector<uint8_t> payload(64, 0x33);
    std::vector<LaneTile> tiles;
    for (uint32_t tag = 0; tag < 64; ++tag)
        tiles.push_back(tileOf(tag, payload));
    ASSERT_TRUE(lanes.set.sendTiles(tiles));
    ASSERT_TRUE(waitUntil(
        [&] {
            size_t arrived = 0;
            for (size_t i = 0; i < LaneSet::kMaxLanes; ++i)
                arrived += lanes.client(i).tiles().size();
            return arrived == tiles.size();
        },
        kLaneWaitMs));
}

TEST(LaneSet, TilesAreRefusedOnlyWhenNoLiveLaneCanTakeThem)
{
    const std::vector<uint8_t> payload(10, 0x44);
    LaneSet empty{Clock::steady()};
    EXPECT_TRUE(empty.sendTiles({})) << "nothing to send needs no lane";
    EXPECT_FALSE(empty.sendTiles({tileOf(1, payload)}));

    for (const size_t count : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(count);
        Lanes lanes;
        for (size_t i = 0; i < count; ++i)
            lanes.add();
        for (size_t i = 0; i < count; ++i)
            lanes.client(i).peer.close();
        // Once the peers' resets have come back, every writer dies and the set refuses.
        EXPECT_TRUE(waitUntil([&] { return !lanes.set.sendTiles({tileOf(1, payload)}); }, kLaneWaitMs));
        EXPECT_EQ(lanes.set.count(), int(count)) << "dead lanes stay in the set";
    }
}

// Per-socket TCP figures, as the stack would report them.
class FiguresBySocket final : public TcpFigureSource
{
public:
    bool sendBufferBytes(SOCKET, int& bytes) const override
    {
        bytes = 1000;
        return true;
    }

    bool tcpInfo(SOCKET socket, TCP_INFO_v0& info) const override
    {
        const auto found = rtts.find(socket);
        info = {};
        info.RttUs = found != rtts.end() ? found->second : 0;
        info.Cwnd = 5000;
        info.BytesInFlight = 7;
        return true;
    }

    std::map<SOCKET, ULONG> rtts;
};

TEST(LaneSet, StatsSumTheLanesButTakeTheSlowestRoundTrip)
{
    FiguresBySocket figures;
    Lanes lanes(figures);
    // The slowest lane in the middle: sampled into one shared record, the last lane's time
    // would win.
    const ULONG rtts[] = {300, 900, 200};
    for (const ULONG rtt : rtts)
        figures.rtts[lanes.add()] = rtt;

    LinkStats stats;
    stats.queuedBytes = 12345; // replaced, not added to
    lanes.set.stats(stats);
    EXPECT_EQ(stats.rttMicros, 900);
    EXPECT_EQ(stats.capacityBytes, 3000);
    EXPECT_EQ(stats.congestionWindow, 15000);
    EXPECT_EQ(stats.queuedBytes, 0);
    EXPECT_EQ(stats.outstandingBytes, 21);
}

TEST(LaneSet, CloseAllEmptiesTheSetWhichTakesLanesAgain)
{
    Lanes lanes;
    lanes.add();
    lanes.add();
    lanes.set.confirmInUse();
    lanes.set.closeAll();
    EXPECT_EQ(lanes.set.count(), 0);
    EXPECT_FALSE(lanes.set.inUse());
    EXPECT_TRUE(lanes.client(0).peer.waitForServerClose());
    EXPECT_TRUE(lanes.client(1).peer.waitForServerClose());

    lanes.add();
    EXPECT_EQ(lanes.set.count(), 1);
    const std::vector<uint8_t> payload(5, 0x55);
    ASSERT_TRUE(lanes.set.sendTiles({tileOf(3, payload)}));
    EXPECT_TRUE(lanes.client(2).waitForTiles(1));
}

// The accepted sockets come blocking; a lane whose client stops reading would then hold its
// writer in send for good, and the close with it.
TEST(LaneSet, AClientThatStopsReadingDoesNotHoldUpTheClose)
{
    Lanes lanes;
    lanes.add(false);
    const std::vector<uint8_t> flood(kFloodBytes, 0x66);
    ASSERT_TRUE(lanes.set.sendTiles({tileOf(1, flood)}));
    ASSERT_TRUE(waitUntil([&] {
        LinkStats stats;
        lanes.set.stats(stats);
        return stats.queuedBytes > 0 && stats.blockedMicros > 0;
    }));

    auto closing = std::async(std::launch::async, [&] { lanes.set.closeAll(); });
    const bool closed = closing.wait_for(std::chrono::milliseconds(kLaneWaitMs))
        == std::future_status::ready;
    EXPECT_TRUE(closed);
    if (!closed)
        lanes.client(0).peer.close(); // frees the writer, so that the test can end
}

TEST(LaneSet, ADrainNoticeWatchesTheBusiestLaneForItsShareOfTheBudget)
{
    Lanes lanes;
    EXPECT_FALSE(lanes.set.noticeWhenDrained(100, [] {})) << "no lanes: nothing to watch";
    lanes.add(false);
    lanes.add();
    const std::vector<uint8_t> flood(kFloodBytes, 0x77);
    ASSERT_TRUE(lanes.set.sendTiles({tileOf(1, flood)}));
    ASSERT_TRUE(waitUntil([&] {
        LinkStats stats;
        lanes.set.stats(stats);
        return stats.queuedBytes < int64_t(kFloodBytes) && stats.blockedMicros > 0;
    })) << "the kernel takes its share of the flood and the writer waits for room";

    // The budget is shared out: the busy lane's half is above what it holds.
    std::atomic<int> notices = 0;
    ASSERT_TRUE(lanes.set.noticeWhenDrained(2 * kFloodBytes, [&] { ++notices; }));
    EXPECT_EQ(notices, 1);

    ASSERT_TRUE(lanes.set.noticeWhenDrained(1000, [&] { ++notices; }));
    EXPECT_EQ(notices, 1) << "the busy lane holds more than its 500 bytes";
    lanes.client(0).peer.setReading(true);
    // Draining the flood takes a while under the thread sanitizer on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return notices == 2; }, kLaneWaitMs))
        << "the notice comes once it drained";
}

// A notice due at once runs on the caller's thread with the set's lock free as well as the
// writer's: the accept thread may be adding a lane meanwhile.
TEST(LaneSet, ADrainNoticeDueAtOnceRunsWithTheLocksFree)
{
    Lanes lanes;
    lanes.add();
    std::optional<AskingThread> asking; // joined here, once the notice has returned
    bool answered = false;
    ASSERT_TRUE(lanes.set.noticeWhenDrained(100, [&] {
        asking.emplace([&] {
            LinkStats stats;
            lanes.set.stats(stats);
        });
        answered = asking->answeredWithin(kLaneWaitMs);
    }));
    EXPECT_TRUE(answered);
}

// The flooded lane is the middle one of three, the others reading: a wait on either of them
// would end at once.
TEST(LaneSet, WaitingForDrainWaitsOnTheBusiestLaneForItsShareOfTheBudget)
{
    Lanes lanes;
    const auto returnsAtOnce = [&](int64_t budgetBytes) {
        const auto start = std::chrono::steady_clock::now();
        lanes.set.waitForDrain(budgetBytes, kLaneWaitMs);
        return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kLaneWaitMs);
    };
    EXPECT_TRUE(returnsAtOnce(100)) << "no lanes";
    lanes.add();
    lanes.add(false);
    EXPECT_TRUE(returnsAtOnce(1)) << "a share is never below 1, which is above an empty lane";

    // The first flood goes to the first lane, which drains it; the second, to the lane that
    // holds less meanwhile.
    const std::vector<uint8_t> flood(kFloodBytes, 0x78);
    ASSERT_TRUE(lanes.set.sendTiles({tileOf(1, flood), tileOf(2, flood)}));
    ASSERT_TRUE(lanes.client(0).waitForTiles(1));
    lanes.add();
    ASSERT_TRUE(waitUntil([&] {
        LinkStats stats;
        lanes.set.stats(stats);
        return stats.queuedBytes < int64_t(kFloodBytes) && stats.blockedMicros > 0;
    })) << "the kernel takes its share of the flood and the writer waits for room";

    EXPECT_TRUE(returnsAtOnce(3 * int64_t(kFloodBytes))) << "a third of it is above the flood";
    const auto start = std::chrono::steady_clock::now();
    lanes.set.waitForDrain(100, 50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50))
        << "the flooded lane holds more than its 33 bytes";

    lanes.client(1).peer.setReading(true);
    EXPECT_TRUE(returnsAtOnce(100)) << "the wait ends once the lane has drained";
    LinkStats stats;
    lanes.set.stats(stats);
    EXPECT_LT(stats.queuedBytes, 33);
}

} // namespace
} // namespace Vonari
