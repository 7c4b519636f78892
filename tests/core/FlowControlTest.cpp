#include "support/BytePattern.h"
#include "support/ClientWire.h"
#include "support/FlightTestReader.h"
#include "support/LoopbackLink.h"
#include "support/LoopbackSession.h"
#include "support/ManualClock.h"
#include "support/MemoryLink.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/TcpPeer.h"
#include "support/WaitUntil.h"

#include "core/FlowControl.h"
#include "core/SessionWake.h"
#include "links/LaneSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace Vonari {
namespace {

constexpr int32_t kRaw = 0;

// One call of flowControl after the link reported the figures.
struct FlowStep
{
    const char* name;
    LinkStats figures;
    bool sendNow;
    int64_t budgetAfter;
};

// A session's flow control over a memory link whose figures the test scripts.
struct ScriptedFlow
{
    explicit ScriptedFlow(Clock& clock = Clock::steady(), const SendBudget& start = SendBudget())
        : flow(wake, clock, start)
    {
    }

    MemoryLink link;
    MemoryPeer peer{link.peer()};
    LaneSet lanes{Clock::steady()};
    SessionWake wake;
    FlowControl flow;
};

TEST(FlowControl, LinkFiguresPaceTheBudgetAndHoldUpdatesBeyondIt)
{
    ScriptedFlow scripted(Clock::steady(), SendBudget(800000));
    FlowControl& flow = scripted.flow;
    const FlowStep steps[] = {
        {"first round trip: the minimum", {.rttMicros = 10000}, true, 800000},
        {"budget in use, no queue: grows an eighth",
         {.rttMicros = 12000, .outstandingBytes = 700000},
         true,
         900000},
        {"a queue builds up: shrinks an eighth, and the excess waits in the local queue",
         {.queuedBytes = 1'000'000,
          .rttMicros = 10000 + SendBudget::kDefaultQueueingTargetUs,
          .outstandingBytes = 1'000'000},
         false,
         787500},
        {"the excess is in the network, the budget in use again",
         {.queuedBytes = 0, .rttMicros = 10000, .outstandingBytes = 1'000'000},
         false,
         885937},
        {"drained", {.rttMicros = 10000}, true, 885937},
    };
    for (const FlowStep& step : steps) {
        SCOPED_TRACE(step.name);
        scripted.peer.setStats(step.figures);
        const int64_t waitedBefore = flow.flowWait();
        EXPECT_EQ(flow.admit(scripted.link, scripted.lanes), step.sendNow);
        EXPECT_EQ(flow.budget().budget(), step.budgetAfter);
        EXPECT_EQ(flow.flowWait() > waitedBefore, !step.sendNow) << "only a held update waits";
    }

    // An update that goes out teaches the budget its size and starts the waits afresh.
    flow.addIdleWait(1500);
    EXPECT_EQ(flow.idleWait(), 1500);
    flow.updateSent(80000);
    EXPECT_EQ(flow.flowWait(), 0);
    EXPECT_EQ(flow.idleWait(), 0);
    EXPECT_EQ(flow.budget().estimate(), 80000) << "the first update sets the estimate";
}

// With the excess in the network nothing local says when it has gone; the wait still ends at
// once on the session's news (client bytes, a task, a stop), on a clock that never moves.
TEST(FlowControl, AnUpdateHeldForTheNetworkWakesForTheSessionsNews)
{
    ManualClock stillClock;
    ScriptedFlow scripted(stillClock);
    scripted.peer.setStats({.queuedBytes = 0, .rttMicros = 1000, .outstandingBytes = 8 << 20});
    auto admitted = std::async(std::launch::async,
                               [&] { return scripted.flow.admit(scripted.link, scripted.lanes); });
    ASSERT_TRUE(stillClock.settle()) << "the held update did not wait";
    scripted.wake.notify();
    ASSERT_EQ(admitted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(admitted.get());
}

// With the excess in the link's own queue, the writer's notice that the queue fell below the
// budget ends the wait, on a clock that never moves.
TEST(FlowControl, AnUpdateHeldForTheLocalQueueWakesWhenTheQueueDrains)
{
    LoopbackLink loop(false);
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    link.tune();
    // More than the kernel buffers of both ends hold while the peer does not read.
    const QByteArray flood = bytePattern(32 << 20);
    ASSERT_EQ(link.write(flood.constData(), flood.size()), flood.size());

    ManualClock stillClock;
    SessionWake wake;
    LaneSet lanes{Clock::steady()};
    FlowControl flow(wake, stillClock);
    auto admitted = std::async(std::launch::async, [&] { return flow.admit(link, lanes); });
    ASSERT_TRUE(stillClock.settle()) << "the held update did not wait on the session's wake-up";
    loop.peer->setReading(true);
    ASSERT_EQ(admitted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(admitted.get());
    LinkStats stats;
    link.stats(stats);
    EXPECT_LT(stats.queuedBytes, flow.budget().budget());
}

TEST(FlowControl, RecordsTheLinkFiguresSaturated)
{
    ScriptedFlow scripted;
    scripted.peer.setStats({.queuedBytes = 5'000'000'000,
                           .rttMicros = -5,
                           .sendRate = 10 << 20,
                           .blockedMicros = 123,
                           .congestionWindow = 64000,
                           .outstandingBytes = 7000});
    FlightTestReader reader;
    scripted.flow.admit(scripted.link, scripted.lanes);

    struct Expected
    {
        FlightKind kind;
        uint32_t value;
    };
    const Expected marks[] = {
        {FlightKind::Queue, 4294967295u}, {FlightKind::Rtt, 0},
        {FlightKind::LinkRate, 10240},    {FlightKind::Flight, 64000},
        {FlightKind::Outstanding, 7000},  {FlightKind::Unwritable, 123},
    };
    const std::vector<FlightRecord> records = reader.drain();
    for (const Expected& mark : marks) {
        const auto found = std::find_if(records.begin(), records.end(), [&](const FlightRecord& r) {
            return r.kind == uint16_t(mark.kind) && r.thread == FlightRecorder::threadSlot();
        });
        ASSERT_NE(found, records.end()) << kFlightKindNames[size_t(mark.kind)];
        EXPECT_EQ(found->value, mark.value) << kFlightKindNames[size_t(mark.kind)];
    }
}

// Whether a running session that keeps getting frames has stopped writing: a stretch of grabs
// in which it had its turns at them and put nothing on the link.
bool writesHeldBack(SessionHarness& harness, const ScriptedCapture& capture)
{
    const int written = harness.peer.pushCount();
    const int grabs = capture.grabs();
    return waitUntil([&] { return capture.grabs() >= grabs + 5; })
        && waitSessionRounds(*harness.protocol) && harness.peer.pushCount() == written;
}

constexpr LinkStats kHealthy{.rttMicros = 1000};
constexpr LinkStats kStalled{.queuedBytes = 8 << 20, .rttMicros = 51000, .outstandingBytes = 8 << 20};

TEST(FlowControl, StalledClientShrinksTheBudgetAndGetsNothingUntilItDrains)
{
    // Pushed: only the flow control holds updates back.
    SessionHarness harness(SessionSettings{.pushMode = true}, false);
    harness.peer.setStats(kHealthy);
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture* scripted = capture.get();
    ScriptedCapture::Turn everything;
    everything.damage.add({0, 0, 48, 64});
    scripted->setIdle(everything);
    harness.pump.setCapture(std::move(capture));
    harness.start();
    harness.greet();
    const ClientWire wire(false);
    harness.send(wire.setEncodings({kRaw}));
    harness.send(wire.updateRequest(true, {0, 0, 48, 64}));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(wire.readUpdate(harness)) << "update " << i;

    EXPECT_FALSE(writesHeldBack(harness, *scripted)) << "a healthy link takes every update";

    // The queueing delay shrinks the budget down to one update; from then on frames come and
    // nothing is written.
    harness.peer.setStats(kStalled);
    ASSERT_TRUE(waitUntil([&] { return writesHeldBack(harness, *scripted); }));
    const int written = harness.peer.pushCount();
    EXPECT_TRUE(writesHeldBack(harness, *scripted));

    harness.peer.setStats(kHealthy);
    EXPECT_TRUE(waitUntil([&] { return harness.peer.pushCount() > written; }));
}

TEST(FlowControl, ClientThatStopsReadingLeavesTheSessionQueueBounded)
{
    constexpr CaptureSize kSize{512, 384};
    constexpr int64_t kUpdateBytes = 4 + 12 + int64_t(kSize.width) * kSize.height * 4;
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture* scripted = capture.get();
    ScriptedCapture::Turn everything;
    everything.size = kSize;
    everything.damage.add({0, 0, kSize.height, kSize.width});
    scripted->setIdle(everything);
    FlightTestReader reader;
    LoopbackSession loopback(std::move(capture), {.pushMode = true});
    TcpPeer client(loopback.port(), false);
    ASSERT_TRUE(client.waitConnected());
    ASSERT_TRUE(loopback.acceptAndStart());
    loopback.protocol->setFrameInterval(4000);

    // The client never reads: it sends its half of the handshake blind.
    const ClientWire wire(false);
    client.send(QByteArray("RFB 003.008\n\x01\x01", 14) + wire.setEncodings({kRaw})
                + wire.updateRequest(true, {0, 0, kSize.height, kSize.width}));

    int64_t mostQueued = 0;
    const auto watchQueue = [&] {
        for (const FlightRecord& record : reader.drain()) {
            if (record.kind == uint16_t(FlightKind::Queue))
                mostQueued = std::max<int64_t>(mostQueued, record.value);
        }
    };
    // The transport's buffers fill first; then updates wait in the session's own queue.
    EXPECT_TRUE(waitUntil([&] {
        watchQueue();
        return mostQueued >= kUpdateBytes;
    }));
    const int grabs = scripted->grabs();
    ASSERT_TRUE(waitUntil([&] { return scripted->grabs() >= grabs + 60; }));
    ASSERT_TRUE(waitSessionRounds(*loopback.protocol));
    watchQueue();
    EXPECT_LE(mostQueued, SendBudget::kCeilingBytes + kUpdateBytes);
    EXPECT_FALSE(loopback.ended.waitFor(0)) << "a slow client is held back, not dropped";

    // It goes while the session holds its updates back: the session does not wait for it.
    client.close();
    EXPECT_TRUE(loopback.ended.waitFor(5000)) << "the session waits on a client that has gone";
}

} // namespace
} // namespace Vonari
