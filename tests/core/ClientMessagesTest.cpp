#include "support/ClientWire.h"
#include "support/FakeCapture.h"
#include "support/LogCapture.h"
#include "support/RecordingInputHost.h"
#include "support/RunningSession.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"

#include "core/CaptureLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Client messages sent to a running session, seen in what it prints and writes back. A panel
// rate report serves as a probe: the session can only read it, and print its line, when every
// byte before it was taken as the message it belongs to.

namespace Vonari {
namespace {

const char* const kProbe = "fb 3c";
const char* const kProbeLine = "client panel 60Hz";

bool printed(const LogCapture& console, const std::string& text)
{
    return console.output().find(text) != std::string::npos;
}

// Every message the session knows, whole, read by the session: the handlers take each one.
const char* const kCapturedMessages[] = {
    "00 000000 10 10 01 01 001f 003f 001f 0b 05 00 000000",
    "01 00 0000 0002 000000000000 ffffffffffff",
    "02 00 0003 00000005 00000001 ffffff21",
    "02 00 0000",
    "03 01 0000 0000 0630 04a0",
    "04 01 0000 0000ff0d",
    "05 01 0010 0020",
    "06 000000 00000005 68656c6c6f",
    "06 000000 00000000",
    "fa 00",
    "fb 3c",
    "fc 01",
    "fd 50",
    "fe 32",
};

TEST(ClientMessageReader, EveryMessageIsTakenWholeAndLeavesTheLinkUp)
{
    RunningSession session;
    for (const char* hex : kCapturedMessages) {
        SCOPED_TRACE(hex);
        LogCapture console;
        ASSERT_TRUE(session.deliver(QByteArray::fromHex(hex) + QByteArray::fromHex(kProbe)));
        EXPECT_TRUE(printed(console, kProbeLine)) << "exactly the message is consumed";
    }
    EXPECT_TRUE(session.harness.peer.isConnected());
}

TEST(ClientMessageReader, ALongEncodingListIsReadOnceWhole)
{
    RunningSession session;
    QByteArray encodings = QByteArray::fromHex("02 00 03e8");
    for (int i = 0; i < 1000; ++i)
        encodings += QByteArray::fromHex("00000004");
    LogCapture console;
    ASSERT_TRUE(session.deliver(encodings.left(4003)));
    EXPECT_FALSE(printed(console, "client encodings")) << console.output();

    ASSERT_TRUE(session.deliver(encodings.right(1)));
    std::string list = "client encodings: ";
    for (int i = 0; i < 1000; ++i)
        list += "4 ";
    EXPECT_TRUE(printed(console, list + "\n")) << console.output();
}

TEST(ClientMessageReader, UnknownTypesAreSkippedOneByteAtATime)
{
    RunningSession session;
    LogCapture console;
    ASSERT_TRUE(session.deliver("07 ff f9 03 00 0001 0002 0003 0004"));
    EXPECT_EQ(session.nextUpdateRect(), (Rect{2, 1, 6, 4}));
}

struct OversizedCase
{
    uint32_t textLength;
    bool dropped;
};

TEST(ClientMessageReader, ClipboardTextOfEightMiBOrMoreDropsTheLinkBeforeItArrives)
{
    const OversizedCase cases[] = {{8388601, true}, {0xffffffffu, true}, {8388600, false}};
    for (const OversizedCase& c : cases) {
        SCOPED_TRACE(c.textLength);
        RunningSession session;
        QByteArray head = QByteArray::fromHex("06 000000");
        for (int shift = 24; shift >= 0; shift -= 8)
            head.append(char(c.textLength >> shift));
        LogCapture console;
        session.harness.send(head);
        if (c.dropped) {
            ASSERT_TRUE(session.harness.waitFinished());
            EXPECT_EQ(console.errors(), "oversized message ("
                                            + std::to_string(8 + int64_t(c.textLength))
                                            + " bytes), disconnecting\n");
            EXPECT_FALSE(session.harness.peer.isConnected());
        } else {
            ASSERT_TRUE(waitSessionRounds(*session.harness.protocol));
            EXPECT_EQ(console.errors(), "");
            EXPECT_TRUE(session.harness.peer.isConnected());
        }
    }
}

TEST(ClientMessageReader, OversizedMessageEndsARunningSessionAndReleasesItsResources)
{
    SessionHarness harness;
    harness.start();
    harness.greet();
    LogCapture console;
    harness.send(QByteArray::fromHex("06 000000 00800001"));
    const bool finished = harness.waitFinished();
    const std::string errors = console.errors();
    ASSERT_TRUE(finished);
    EXPECT_NE(errors.find("oversized message (8388617 bytes), disconnecting\n"), std::string::npos);
    EXPECT_TRUE(harness.link.isNull());
}

struct ByteOrderCase
{
    const char* name;
    bool productProtocol;
    const char* encodings;
    const char* request;
    const char* cutText;

    friend void PrintTo(const ByteOrderCase& c, std::ostream* out) { *out << c.name; }
};

class LinkByteOrder : public testing::TestWithParam<ByteOrderCase>
{
};

TEST_P(LinkByteOrder, CountsAndFieldsFollowTheLink)
{
    const ByteOrderCase& c = GetParam();
    RunningSession session(SessionSettings{.productProtocol = c.productProtocol});
    LogCapture console;

    ASSERT_TRUE(session.deliver(c.encodings));
    EXPECT_TRUE(printed(console, "client encodings: 5 -223 \n")) << console.output();

    ASSERT_TRUE(session.deliver(c.request));
    EXPECT_EQ(session.nextUpdateRect(),
              (Rect{0x20, 0x10, 0x20 + 0x40, 0x10 + 0x30}));

    ASSERT_TRUE(session.deliver(QByteArray::fromHex(c.cutText) + QByteArray::fromHex(kProbe)));
    EXPECT_TRUE(printed(console, kProbeLine)) << "the text is taken whole";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LinkByteOrder,
    testing::Values(ByteOrderCase{"PlainRfbBigEndian", false, "02 00 0002 00000005 ffffff21",
                                  "03 00 0010 0020 0030 0040", "06 000000 00000002 6869"},
                    ByteOrderCase{"ProductLittleEndian", true, "02 00 0200 05000000 21ffffff",
                                  "03 00 1000 2000 3000 4000", "06 000000 02000000 6869"}),
    [](const testing::TestParamInfo<ByteOrderCase>& info) { return info.param.name; });

struct UpdateRequestCase
{
    const char* hex;
    std::optional<Rect> answer; // the update's rectangle; none: nothing is owed yet
};

// Whether a request is incremental shows in whether a frame with nothing new inside its area
// is answered; its area, in the rectangle that answers it, cut to the frame.
TEST(UpdateRequest, RecordsTheRequestWithAreaSumsBeyondSixteenBits)
{
    const UpdateRequestCase cases[] = {
        {"03 01 0000 0010 0080 0010", std::nullopt},
        {"03 00 0010 0020 0020 0008", Rect{32, 16, 32 + 8, 16 + 32}},
        // x + width past 16 bits: the area reaches across the rest of the frame.
        {"03 00 0010 0000 fff8 0008", Rect{0, 16, 8, 128}},
    };
    for (const UpdateRequestCase& c : cases) {
        SCOPED_TRACE(c.hex);
        RunningSession session;
        LogCapture console;
        ASSERT_TRUE(session.deliver(c.hex));
        if (c.answer) {
            EXPECT_EQ(session.nextUpdateRect(), c.answer);
        } else {
            EXPECT_TRUE(staysSilent(session.harness, *session.capture));
        }
    }
}

// A capture whose grab, made with the pump's capture lock held, waits while the test holds it,
// as a grab that waits for the display's next frame does.
class HeldGrabCapture final : public FakeCapture
{
public:
    void hold()
    {
        std::lock_guard lock(mutex);
        held = true;
    }
    void letGo()
    {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // True once a grab waits on the hold.
    bool waitForHeldGrab()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(SessionHarness::kWaitMs),
                                [this] { return waiting; });
    }

    Region grab() override
    {
        std::unique_lock lock(mutex);
        waiting = held;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        waiting = false;
        return {};
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool waiting = false;
};

// A running session whose input is recorded, its clients' framebuffer forced to the captured
// display's size, and its client past the setup.
class InputMessages : public testing::Test
{
protected:
    void SetUp() override
    {
        harness.start();
        harness.greet();
        const ClientWire wire(false);
        harness.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, 1184, 1584}));
        ASSERT_TRUE(waitSessionRounds(*harness.protocol));
    }

    // One client message, acted on by the session.
    void deliver(const char* hex)
    {
        harness.send(QByteArray::fromHex(hex));
        ASSERT_TRUE(waitSessionRounds(*harness.protocol));
    }

    // Lets go of the held grabs before the pump joins the thread that makes them.
    void TearDown() override
    {
        if (heldGrabs != nullptr)
            heldGrabs->letGo();
    }

    // Gives the pump plugin, whose grabs wait from the first until the test ends.
    void captureWithHeldGrabs(std::unique_ptr<HeldGrabCapture> plugin)
    {
        plugin->hold();
        heldGrabs = plugin.get();
        harness.pump.setCapture(std::move(plugin));
        ASSERT_TRUE(heldGrabs->waitForHeldGrab());
    }

    // The calls so far, while the session may still record more.
    std::vector<std::string> recordedCalls()
    {
        std::lock_guard lock(guard);
        return calls;
    }

    std::vector<std::string> calls;
    std::mutex guard; // the session records its calls under it
    RecordingInputHost host{calls, {1584, 1184}, &guard};
    SessionHarness harness{true, &host};
    HeldGrabCapture* heldGrabs = nullptr; // the pump's
};

// Pointer events at (16, 32) and (17, 32) by turns, so that each one moves the pointer.
QByteArray queuedPointerEvents(int count)
{
    QByteArray events;
    for (int i = 0; i < count; ++i)
        events += QByteArray::fromHex(i % 2 == 0 ? "05 00 0010 0020" : "05 00 0011 0020");
    return events;
}

constexpr int kQueuedEvents = 1000;

TEST_F(InputMessages, KeyEventsReachTheInjector)
{
    calls.clear();
    deliver("04 01 0000 0000ff0d");
    deliver("04 00 0000 0000ff0d");
    EXPECT_EQ(calls, (std::vector<std::string>{"key ff0d down", "key ff0d up"}));
}

TEST_F(InputMessages, PointerEventsPassOnlyChangedGeometryBeforeThePointer)
{
    EXPECT_EQ(calls, (std::vector<std::string>{"scale 1", "mapping 0 0 1584 1184"}))
        << "ServerInit hands the whole geometry over";
    calls.clear();
    deliver("05 00 0010 0020");
    EXPECT_EQ(calls, (std::vector<std::string>{"move 16 32"}));

    calls.clear();
    deliver("05 00 0011 0020");
    EXPECT_EQ(calls, (std::vector<std::string>{"move 17 32"}));

    calls.clear();
    {
        CaptureLock capture(harness.pump);
        harness.capture->desktop[0] = -1584;
        harness.capture->desktop[2] = 0;
        harness.capture->native = {3168, 2368};
    }
    deliver("05 00 0012 0020");
    // The display's own size doubled on both axes, so the forced framebuffer maps onto it so.
    EXPECT_EQ(calls, (std::vector<std::string>{"mapping -1584 0 0 1184", "move 36 64"}));
}

TEST_F(InputMessages, PointerEventWithoutACaptureKeepsTheLastMapping)
{
    deliver("05 00 0010 0020");
    harness.pump.setCapture(nullptr);
    calls.clear();
    // No scale or mapping line: both stay as they were; the position maps onto the same size.
    deliver("05 01 0030 0040");
    EXPECT_EQ(calls, (std::vector<std::string>{"button 0 down 48 64 1", "move 48 64"}));
}

// A grab under way holds the capture lock until the display's next frame: the client's input
// still reaches the desktop meanwhile, and a stop still ends the session.
TEST_F(InputMessages, PointerEventsAndAStopGetPastAGrabUnderWay)
{
    captureWithHeldGrabs(std::make_unique<HeldGrabCapture>());
    calls.clear();
    harness.send(queuedPointerEvents(kQueuedEvents));
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<std::string> recorded = recordedCalls();
        return !recorded.empty() && recorded.front() == "move 16 32";
    }));
    harness.session->requestStop();
    EXPECT_TRUE(harness.waitFinished());
}

// A new plugin's display, before the plugin has grabbed anything, is where the next pointer
// event lands.
TEST_F(InputMessages, PointerEventsMapOntoANewCaptureBeforeItsFirstGrab)
{
    auto plugin = std::make_unique<HeldGrabCapture>();
    plugin->desktop[0] = -1584;
    plugin->desktop[2] = 0;
    plugin->native = {3168, 2368};
    captureWithHeldGrabs(std::move(plugin));
    calls.clear();
    deliver("05 00 0012 0020");
    EXPECT_EQ(calls, (std::vector<std::string>{"mapping -1584 0 0 1184", "move 36 64"}));
}

struct InputEnd
{
    const char* name;
    std::function<void(SessionHarness&)> end;
    friend void PrintTo(const InputEnd& c, std::ostream* out) { *out << c.name; }
};

class QueuedInput : public InputMessages, public testing::WithParamInterface<InputEnd>
{
};

// Input still queued when the session is told to stop, or when its client has gone, is never
// injected: only the event under way then reaches the desktop.
TEST_P(QueuedInput, EndsWithTheEventUnderWay)
{
    calls.clear();
    std::unique_lock injecting(guard); // the session's first injection waits here
    const QByteArray events = queuedPointerEvents(kQueuedEvents);
    harness.send(events);
    ASSERT_TRUE(waitUntil([&] { return harness.peer.unreadBytes() < size_t(events.size()); }));
    GetParam().end(harness);
    injecting.unlock();
    ASSERT_TRUE(harness.waitFinished());
    EXPECT_EQ(calls, std::vector<std::string>{"move 16 32"});
}

INSTANTIATE_TEST_SUITE_P(
    InputMessages, QueuedInput,
    testing::Values(InputEnd{"Stop", [](SessionHarness& h) { h.session->requestStop(); }},
                    InputEnd{"ClientLeaves", [](SessionHarness& h) { h.peer.closeFromPeer(); }}),
    [](const testing::TestParamInfo<InputEnd>& info) { return std::string(info.param.name); });

struct PanelReport
{
    const char* hex;
    const char* out;
    const char* err;
    const char* signal;
};

TEST(ExtensionMessages, PanelReportsAreLoggedAndSignalled)
{
    const PanelReport reports[] = {
        {"fc 01", "client orientation: portrait\n", "", "orientation 1"},
        {"fc 00", "client orientation: landscape\n", "", "orientation 0"},
        {"fd 50", "client backlight: 80%\n", "", "backlight 80"},
        {"fe 00", "client warmth: 0%\n", "", "warmth 0"},
        {"fa 02", "", "client opened 2 lanes but 0 arrived; using the ones that did\n", ""},
        {"fa 00", "", "", ""},
    };
    for (const PanelReport& report : reports) {
        SCOPED_TRACE(report.hex);
        RunningSession session;
        RfbProtocol& protocol = *session.harness.protocol;
        std::string signal;
        QObject::connect(&protocol, &RfbProtocol::clientOrientationReceived,
                         [&](bool portrait) { signal = "orientation " + std::to_string(portrait); });
        QObject::connect(&protocol, &RfbProtocol::clientBacklightReceived,
                         [&](int level) { signal = "backlight " + std::to_string(level); });
        QObject::connect(&protocol, &RfbProtocol::clientWarmthReceived,
                         [&](int level) { signal = "warmth " + std::to_string(level); });
        LogCapture console;
        ASSERT_TRUE(session.deliver(report.hex));
        EXPECT_EQ(console.output(), report.out);
        EXPECT_EQ(console.errors(), report.err);
        EXPECT_EQ(signal, report.signal);
    }
}

TEST(ExtensionMessages, ClipboardTextIsTakenWholeWithOrWithoutSynchronisation)
{
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        RunningSession session(SessionSettings{.clipboardSync = sync});
        LogCapture console;
        ASSERT_TRUE(session.deliver(QByteArray::fromHex("06 000000 00000005 68656c6c6f")
                                    + QByteArray::fromHex(kProbe)));
        EXPECT_TRUE(printed(console, kProbeLine)) << "the next message starts right after";
    }
}

} // namespace
} // namespace Vonari
