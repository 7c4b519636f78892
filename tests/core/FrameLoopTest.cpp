#include "support/ClientWire.h"
#include "support/LogCapture.h"
#include "support/LoopbackSession.h"
#include "support/ManualClock.h"
#include "support/PixelMismatch.h"
#include "support/ScriptedCapture.h"
#include "support/SessionEnd.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/TestPixelFormats.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "base/ServerOptions.h"
#include "core/ServerSettings.h"
#include "core/TestPatternCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <condition_variable>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace Vonari {
namespace {

constexpr Rect kScriptedFrame{0, 0, 48, 64}; // ScriptedCapture's frame
constexpr Rect kTopRow{0, 0, 1, 64};
constexpr int32_t kRaw = 0;
constexpr int32_t kHextile = 5;
constexpr int32_t kDesktopSize = -223;
constexpr int32_t kUpdateMark = -350;

// Starts the harness's session on a scripted capture, greets it and sets it up for the
// encodings with a first request for the whole frame. The capture belongs to the pump.
ScriptedCapture* startScripted(SessionHarness& harness, const ClientWire& wire,
                               const ScriptedCapture::Turn& idleTurn,
                               std::initializer_list<int32_t> encodings = {kRaw})
{
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture* scripted = capture.get();
    scripted->setIdle(idleTurn);
    harness.pump.setCapture(std::move(capture));
    harness.start();
    harness.greet();
    harness.send(wire.setEncodings(encodings));
    harness.send(wire.updateRequest(false, kScriptedFrame));
    return scripted;
}

ScriptedCapture::Turn stillTurn()
{
    return ScriptedCapture::Turn{};
}

// The rectangles of one update, without the mark.
std::vector<Rect> pixelRects(const std::vector<ReadRect>& update)
{
    std::vector<Rect> rects;
    for (const ReadRect& read : update) {
        if (read.encoding == kRaw)
            rects.push_back(read.rect);
    }
    return rects;
}

struct UpdateMode
{
    const char* name;
    bool productProtocol;
    bool invert;
    bool push;
};

constexpr UpdateMode kUpdateModes[] = {
    {"plain RFB client: one update per request", false, false, false},
    {"plain RFB client with -C: pushed", false, true, true},
    {"the product's own client: pushed", true, false, true},
    {"the product's own client with -C: one update per request", true, true, false},
};

TEST(FrameLoop, UpdatesArePushedOrWaitForRequestsByMode)
{
    for (const UpdateMode& mode : kUpdateModes) {
        SCOPED_TRACE(mode.name);
        ServerOptions options;
        options.productProtocol = mode.productProtocol;
        options.invertUpdateMode = mode.invert;
        SessionHarness harness(ServerSettings::from(options).session, false);
        const ClientWire wire(mode.productProtocol);
        ScriptedCapture* capture = startScripted(harness, wire, ScriptedCapture::damagedRow(0));

        const auto first = wire.readUpdate(harness);
        ASSERT_TRUE(first);
        EXPECT_EQ(pixelRects(*first), std::vector<Rect>{kScriptedFrame});

        harness.send(wire.updateRequest(true, kScriptedFrame));
        if (mode.push) {
            // Until the incremental request is in, the last request still asks for everything.
            int wholeFrames = 0;
            std::optional<std::vector<ReadRect>> pushed;
            while ((pushed = wire.readUpdate(harness))
                   && pixelRects(*pushed) == std::vector<Rect>{kScriptedFrame})
                ++wholeFrames;
            ASSERT_TRUE(pushed) << "after " << wholeFrames << " whole frames";
            EXPECT_EQ(pixelRects(*pushed), std::vector<Rect>{kTopRow});
            for (int i = 0; i < 3; ++i) {
                pushed = wire.readUpdate(harness);
                ASSERT_TRUE(pushed) << "pushed update " << i;
                EXPECT_EQ(pixelRects(*pushed), std::vector<Rect>{kTopRow});
            }
        } else {
            const auto answer = wire.readUpdate(harness);
            ASSERT_TRUE(answer);
            EXPECT_EQ(pixelRects(*answer), std::vector<Rect>{kTopRow});
            EXPECT_TRUE(staysSilent(harness, *capture));
            harness.send(wire.updateRequest(true, kScriptedFrame));
            const auto next = wire.readUpdate(harness);
            ASSERT_TRUE(next);
            EXPECT_EQ(pixelRects(*next), std::vector<Rect>{kTopRow});
        }
    }
}

TEST(FrameLoop, StillScreenAnswersRequestsForTheWholeAreaOnly)
{
    const ClientWire wire(false);
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture* scripted = capture.get();
    scripted->setIdle(stillTurn());

    // The client connects after the screen last changed: the pump has nothing newer for it.
    SessionHarness harness(std::move(capture));
    ASSERT_TRUE(harness.pump.waitForFrame(0, 0)) << "the screen never showed a frame";
    harness.start();
    harness.greet();
    harness.send(wire.setEncodings({kRaw}));
    harness.send(wire.updateRequest(false, kScriptedFrame));

    const auto first = wire.readUpdate(harness);
    ASSERT_TRUE(first) << "a new client on a still screen stays blank";
    EXPECT_EQ(pixelRects(*first), std::vector<Rect>{kScriptedFrame});

    const Rect half{0, 0, 48, 32};
    harness.send(wire.updateRequest(false, half));
    const auto refresh = wire.readUpdate(harness);
    ASSERT_TRUE(refresh) << "a refresh of a still screen goes unanswered";
    EXPECT_EQ(pixelRects(*refresh), std::vector<Rect>{half});

    harness.send(wire.updateRequest(true, kScriptedFrame));
    EXPECT_TRUE(staysSilent(harness, *scripted)) << "nothing changed, so nothing is owed";
}

// An encoder or link failure while an update is written.
class FailingUpdates : public RfbProtocol
{
public:
    using RfbProtocol::RfbProtocol;
    void sendVideo(std::vector<Rect>&) override { throw std::runtime_error("encoder exploded"); }
};

// A session of Protocol over a memory link, with no harness around it, on a scripted capture
// behind a pump whose waits run on pumpClock.
template <typename Protocol>
struct BareSession
{
    explicit BareSession(const ScriptedCapture::Turn& idleTurn,
                         Clock& pumpClock = Clock::steady())
        : link(new MemoryLink), peer(link->peer()), pump(pumpClock),
          protocol(std::unique_ptr<ILink>(link), nullptr, &pump, SessionSettings{},
                   Clock::steady()),
          session(&protocol)
    {
        auto capture = std::make_unique<ScriptedCapture>();
        capture->setIdle(idleTurn);
        pump.setCapture(std::move(capture));
        ended.watch(session);
        link->moveToThread(&session);
    }

    // The client's half of the handshake, its encodings and its first request, sent without
    // reading what the server answers: the server reads in order.
    void setUp(std::initializer_list<int32_t> encodings, const Rect& requested)
    {
        const ClientWire wire(false);
        peer.feed(QByteArray("RFB 003.008\n\x01\x01", 14) + wire.setEncodings(encodings)
                  + wire.updateRequest(false, requested));
    }

    bool waitFinished() { return ended.waitFor(5000) && session.wait(5000); }

    MemoryLink* link; // the protocol's
    MemoryPeer peer;
    FramePump pump{Clock::steady()};
    Protocol protocol;
    Session session;
    SessionEnd ended;
};

TEST(FrameLoop, ExceptionWhileSendingEndsTheConnection)
{
    BareSession<FailingUpdates> bare(ScriptedCapture::damagedRow(0));
    LogCapture console;
    bare.session.start();
    bare.setUp({kRaw}, kScriptedFrame);
    const bool finished = bare.waitFinished();
    const std::string out = console.output();
    const std::string errors = console.errors();
    ASSERT_TRUE(finished);
    EXPECT_NE(errors.find("sendVideo error: encoder exploded\n"), std::string::npos);
    EXPECT_NE(out.find("client disconnected\n"), std::string::npos);
    EXPECT_FALSE(bare.peer.isConnected());
}

// The real steady clock, counting the waits that one thread begins on it.
class WaitCountingClock final : public Clock
{
public:
    int64_t nowNs() override { return Clock::steady().nowNs(); }
    void wait(MutexLock& lock, std::condition_variable& cv, int64_t nowNs,
              int64_t deadlineNs) override
    {
        if (std::this_thread::get_id() == watched.load())
            ++waits;
        Clock::steady().wait(lock, cv, nowNs, deadlineNs);
    }

    std::atomic<std::thread::id> watched;
    std::atomic<int> waits{0};
};

TEST(FrameLoop, RequestNothingCanAnswerLeavesTheSessionWaitingNotSpinning)
{
    WaitCountingClock pumpTime;
    BareSession<RfbProtocol> bare(stillTurn(), pumpTime);
    bare.protocol.postTask([&pumpTime] { pumpTime.watched.store(std::this_thread::get_id()); });
    bare.session.start();

    // A request for the whole of an area no pixel lies in, too wide for one Hextile piece: the
    // encoder has no tile to send for it.
    bare.setUp({kHextile}, Rect{0, 0, 0, 4096});
    EXPECT_TRUE(waitUntil([&] { return pumpTime.waits.load() >= 3; }))
        << "the session turns without ever waiting while the request stays open";

    // The open request holds nothing up: the next one is answered.
    EXPECT_TRUE(bare.peer.waitForWritten(1, 5000)); // the handshake
    const int before = bare.peer.pushCount();
    bare.peer.feed(ClientWire(false).updateRequest(false, kScriptedFrame));
    EXPECT_TRUE(waitUntil([&] { return bare.peer.pushCount() > before; }));
    bare.session.requestStop();
    EXPECT_TRUE(bare.waitFinished());
}

// The CPU time the session's thread has used so far, read on that thread.
std::optional<int64_t> sessionCpuNs(IProtocol& protocol)
{
    auto cpuNs = std::make_shared<std::atomic<int64_t>>(-1);
    protocol.postTask([cpuNs] {
        timespec used{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        cpuNs->store(int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec);
    });
    if (!waitUntil([&] { return cpuNs->load() >= 0; }))
        return std::nullopt;
    return cpuNs->load();
}

// While a capture is replaced, or none will start, the pump has none: a session owed a whole
// picture waits for one, asleep and silent, and gets it once a capture is back.
TEST(FrameLoop, SessionWithoutACaptureSleepsUntilOneIsBack)
{
    WaitCountingClock pumpTime;
    BareSession<RfbProtocol> bare(ScriptedCapture::damagedRow(0), pumpTime);
    bare.protocol.postTask([&pumpTime] { pumpTime.watched.store(std::this_thread::get_id()); });
    LogCapture console;
    bare.session.start();
    bare.setUp({kRaw, kDesktopSize}, kScriptedFrame);
    // The handshake's 48 bytes, then the whole frame in Raw: the session holds a picture.
    constexpr size_t kFirstUpdateBytes = 4 + 12 + 64 * 48 * 4;
    ASSERT_TRUE(bare.peer.waitForWritten(48 + kFirstUpdateBytes, 5000));
    ASSERT_TRUE(waitSessionRounds(bare.protocol));

    // A display change while the capture is replaced: the new size goes out at once, and the
    // next update is to be the whole picture.
    bare.pump.setCapture(nullptr);
    const int beforeResize = bare.peer.pushCount();
    bare.protocol.postTask([&protocol = bare.protocol] { protocol.sendResolution(64, 48); });
    ASSERT_TRUE(waitUntil([&] { return bare.peer.pushCount() > beforeResize; }));
    ASSERT_TRUE(waitSessionRounds(bare.protocol));
    bare.peer.takeWritten();
    const int pushes = bare.peer.pushCount();
    bare.peer.feed(ClientWire(false).updateRequest(false, kScriptedFrame));
    const std::optional<int64_t> cpuBefore = sessionCpuNs(bare.protocol);
    const int waits = pumpTime.waits.load();
    // Each wait lasts up to kFrameWaitUs, so these take at least 200 ms of the session's time.
    EXPECT_TRUE(waitUntil([&] { return pumpTime.waits.load() >= waits + 50; }))
        << "without a capture the session turns without sleeping";
    const std::optional<int64_t> cpuAfter = sessionCpuNs(bare.protocol);
    ASSERT_TRUE(cpuBefore && cpuAfter);
    EXPECT_LT(*cpuAfter - *cpuBefore, 100'000'000) << "the session spins instead of sleeping";
    EXPECT_EQ(bare.peer.pushCount(), pushes) << "an update with no capture behind it";

    bare.pump.setCapture(std::make_unique<ScriptedCapture>());
    EXPECT_TRUE(waitUntil([&] { return bare.peer.pushCount() > pushes; }))
        << "the refresh owed did not go out once the capture was back";
    bare.session.requestStop();
    EXPECT_TRUE(bare.waitFinished());
    const std::string out = console.output();
    EXPECT_EQ(out.find("clipped"), std::string::npos) << out;
}

TEST(FrameLoop, PanelRatePacesThePump)
{
    SessionHarness harness(SessionSettings{.pushMode = true}, false);
    const ClientWire wire(false);
    ScriptedCapture* capture = startScripted(harness, wire, ScriptedCapture::damagedRow(0));
    ASSERT_TRUE(wire.readUpdate(harness));

    // The capture thread hands the fastest subscriber's interval on to its plugin.
    harness.send(wire.panelRate(30));
    EXPECT_TRUE(waitUntil([&] { return capture->intervalHint() == 33333; }));
    harness.send(wire.panelRate(240));
    EXPECT_TRUE(waitUntil([&] { return capture->intervalHint() == 12500; }))
        << "240 Hz over a network link: every third refresh under the 90 Hz ceiling";
}

// The mark's serial, from its body.
uint32_t markSerial(const ReadRect& mark)
{
    const auto* body = reinterpret_cast<const uint8_t*>(mark.body.constData());
    return uint32_t(body[2]) << 24 | uint32_t(body[3]) << 16 | uint32_t(body[4]) << 8 | body[5];
}

// The first block entry of the mark: x, y, width and height.
Rect firstMarkBlock(const ReadRect& mark)
{
    const auto* body = reinterpret_cast<const uint8_t*>(mark.body.constData());
    const auto field = [&](int at) { return int32_t(body[at] << 8 | body[at + 1]); };
    const int32_t x = field(6);
    const int32_t y = field(8);
    return Rect{y, x, y + field(12), x + field(10)};
}

TEST(FrameLoop, IdleScreenSweepsItsBlocksInMarksThenKeepsAHeartbeat)
{
    SessionHarness harness(SessionSettings{.pushMode = true}, false);
    const ClientWire wire(false);
    startScripted(harness, wire, stillTurn(), {kRaw, kUpdateMark});

    const auto first = wire.readUpdate(harness);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->front().encoding, kUpdateMark);
    const uint32_t serial = markSerial(first->front());

    // One block covers the whole 64 x 48 frame: the sweep is a single mark.
    const auto sweep = wire.readUpdate(harness);
    ASSERT_TRUE(sweep);
    ASSERT_EQ(sweep->size(), 1u);
    ASSERT_EQ(sweep->front().encoding, kUpdateMark);
    EXPECT_EQ(markSerial(sweep->front()), serial + 1);
    EXPECT_EQ(firstMarkBlock(sweep->front()), kScriptedFrame);

    const auto heartbeat = wire.readUpdate(harness);
    ASSERT_TRUE(heartbeat);
    ASSERT_EQ(heartbeat->size(), 1u);
    EXPECT_EQ(markSerial(heartbeat->front()), serial + 2);
    EXPECT_EQ(heartbeat->front().body.mid(6), QByteArray(96, '\0')) << "no blocks";
}

constexpr int32_t kPatternWidth = 320;
constexpr int32_t kPatternHeight = 240;

TEST(FrameLoopOverTcp, LibvncclientFollowsTheTestPatternPulledOrPushed)
{
    for (const bool push : {false, true}) {
        SCOPED_TRACE(push ? "pushed (-C)" : "on request");
        ManualClock patternTime;
        auto pattern = std::make_unique<TestPatternCapture>(kPatternWidth, kPatternHeight,
                                                            patternTime);
        ASSERT_TRUE(pattern->start());
        LoopbackSession loopback(std::move(pattern), {.pushMode = push});
        VncClient client(loopback.port());
        ASSERT_TRUE(loopback.connect(client));

        // The same picture, drawn apart from the session for comparison.
        ManualClock referenceTime;
        TestPatternCapture reference(kPatternWidth, kPatternHeight, referenceTime);
        ASSERT_TRUE(reference.start());
        const Rect whole{0, 0, kPatternHeight, kPatternWidth};
        for (int tick = 0; tick < 3; ++tick) {
            SCOPED_TRACE(tick);
            if (tick > 0) {
                patternTime.advance(TestPatternCapture::kTickNs);
                referenceTime.advance(TestPatternCapture::kTickNs);
                reference.grab();
                client.requestUpdate(true);
            }
            Image expected;
            ASSERT_TRUE(reference.copyFrame(expected));
            std::string mismatch = "nothing decoded";
            const bool shown = waitUntil([&] {
                client.handleMessage(10);
                Image decoded;
                decoded.wrap(const_cast<uint8_t*>(client.frameBuffer()), kPatternWidth,
                             kPatternHeight, kRgbx);
                mismatch = firstPixelMismatch(decoded, expected, {whole});
                return mismatch.empty();
            });
            EXPECT_TRUE(shown) << mismatch;
        }
        EXPECT_GE(client.updates(), 3);
    }
}

} // namespace
} // namespace Vonari
