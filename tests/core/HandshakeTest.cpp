#include "base/Log.h"
#include "base/LogSink.h"
#include "core/CaptureLock.h"
#include "core/ClientDamage.h"
#include "core/ForcedFormat.h"
#include "core/RfbHandshake.h"
#include "core/RfbMessageWriter.h"
#include "core/SessionWake.h"
#include "encoders/EncoderSet.h"
#include "support/ClientWire.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/MemoryLink.h"
#include "support/RecordingInputHost.h"
#include "support/ScriptedCapture.h"
#include "support/SyntheticFrames.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/TestPixelFormats.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

QByteArray handshakeBytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

const QByteArray kOneHandshakeByte("\x01", 1);

// A square and a narrower block two rows below it: their union wastes 60 pixels, 37.5 % of
// their area, which a legacy client's merge slack (60 %) takes as one rectangle and the
// default (35 %) does not.
constexpr Rect kSquare{0, 0, 10, 10};
constexpr Rect kBlockBelow{12, 0, 22, 6};

// For a greeted session on the harness: the rectangles of the update that carries the square's
// and the block's damage, the frame shown whole before it.
std::vector<Rect> updateOfSquareAndBlock(SessionHarness& harness)
{
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture* scripted = capture.get();
    ScriptedCapture::Turn still;
    still.produces = false;
    scripted->setIdle(still);
    scripted->push(ScriptedCapture::damagedRow(0));
    harness.pump.setCapture(std::move(capture));
    const ClientWire wire(false);
    harness.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, 48, 64}));
    if (!wire.readUpdate(harness))
        return {};
    ScriptedCapture::Turn both;
    both.damage.add(kSquare);
    both.damage.add(kBlockBelow);
    scripted->push(both);
    harness.send(wire.updateRequest(true, {0, 0, 48, 64}));
    const auto update = wire.readUpdate(harness);
    std::vector<Rect> rects;
    for (const ReadRect& read : update.value_or(std::vector<ReadRect>{}))
        rects.push_back(read.rect);
    return rects;
}

TEST(Handshake, Rfb38GetsTypeListResultAndServerInit)
{
    SessionHarness harness;
    harness.start();
    EXPECT_EQ(harness.receive(12), "RFB 003.008\n");
    harness.send("RFB 003.008\n");
    EXPECT_EQ(harness.receive(2), handshakeBytes({1, 1}));
    harness.send(kOneHandshakeByte);
    EXPECT_EQ(harness.receive(4), handshakeBytes({0, 0, 0, 0}));
    harness.send(kOneHandshakeByte);
    const QByteArray init = harness.receive(serverInitLength());
    EXPECT_EQ(init, handshakeBytes({0x06, 0x30, 0x04, 0xA0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8,
                           0, 0, 0, 0, 0, 0, 0, 6})
                  + "Vonari");
    EXPECT_TRUE(
        waitUntil([&] { return harness.protocol->protocolStateNow() == RfbProtocol::Running; }));
}

TEST(Handshake, Rfb37GetsNoSecurityResultAfterNone)
{
    SessionHarness harness;
    harness.start();
    harness.receive(12);
    harness.send("RFB 003.007\n");
    EXPECT_EQ(harness.receive(2), handshakeBytes({1, 1}));
    harness.send(kOneHandshakeByte);
    harness.send(kOneHandshakeByte); // ClientInit follows the choice at once
    const QByteArray init = harness.receive(serverInitLength());
    EXPECT_EQ(init.left(4), handshakeBytes({0x06, 0x30, 0x04, 0xA0}));
    EXPECT_EQ(init.right(6), "Vonari");
}

TEST(Handshake, Rfb33IsToldNoneAndMergesWithLegacySlack)
{
    SessionHarness harness;
    harness.start();
    harness.receive(12);
    harness.send("RFB 003.003\n");
    EXPECT_EQ(harness.receive(4), handshakeBytes({0, 0, 0, 1}));
    harness.send(kOneHandshakeByte); // ClientInit: no choice is read from a 3.3 client
    const QByteArray init = harness.receive(serverInitLength());
    EXPECT_EQ(init.right(6), "Vonari");
    EXPECT_EQ(updateOfSquareAndBlock(harness), (std::vector<Rect>{{0, 0, 22, 10}}));
}

TEST(Handshake, VersionWithoutRfbPrefixIsTakenAsRfb38)
{
    SessionHarness harness;
    harness.start();
    EXPECT_EQ(harness.greet("HELLO WORLD\n").right(6), "Vonari");
    EXPECT_EQ(updateOfSquareAndBlock(harness), (std::vector<Rect>{kSquare, kBlockBelow}));
}

// A session's handshake alone over a memory link, on the test thread, with the damage whose
// merge slack it sets; the session it answers to never starts and is asked only whether to stop.
struct LoneHandshake
{
    MemoryLink link;
    MemoryPeer peer{link.peer()};
    RfbMessageWriter writer;
    SessionWake wake;
    ClientDamage damage;
    SessionHarness session{false};
    RfbHandshake handshake{link, writer, Clock::steady(), wake, damage, *session.protocol, false};
};

// The handshake's state and the merge slack at each line the handshake writes, taken as the
// line is written: where the steps stand between them.
class StateAtLines final : public LogSink
{
public:
    explicit StateAtLines(const LoneHandshake& lone) : lone(lone), previous(setLogSink(this)) {}
    ~StateAtLines() override { setLogSink(previous); }

    StateAtLines(const StateAtLines&) = delete;
    StateAtLines& operator=(const StateAtLines&) = delete;

    void writeLine(LogStream, std::string_view line) override
    {
        static constexpr std::string_view kHandshakeLines[] = {
            "client protocol: ", "offering (legacy)", "legacy client:", "received client init",
            "sent server init"};
        if (std::ranges::none_of(kHandshakeLines,
                                 [&](std::string_view start) { return line.starts_with(start); }))
            return;
        seen.emplace_back(std::string(line), int(lone.handshake.state()),
                          lone.damage.mergeSlack());
    }

    // The state and the merge slack at the first line that begins so.
    std::pair<int, int> at(std::string_view start) const
    {
        for (const auto& [line, state, slack] : seen) {
            if (line.starts_with(start))
                return {state, slack};
        }
        ADD_FAILURE() << "no line " << start;
        return {-1, -1};
    }

private:
    const LoneHandshake& lone;
    LogSink* const previous;
    std::vector<std::tuple<std::string, int, int>> seen;
};

// State 1 once the version is read and before the offer, 2 once it is written, 3
// once the choice is accepted, before ClientInit; a legacy version widens the merge slack as
// it is read. A 3.3 client's offer and choice each write a line, which shows the states between.
TEST(Handshake, EachStepEntersItsStateInTurn)
{
    LoneHandshake lone;
    StateAtLines states(lone);
    lone.peer.feed(QByteArray("RFB 003.003\n\x01", 13));
    ASSERT_TRUE(lone.handshake.negotiate());
    lone.handshake.sendServerInit(1584, 1184, kFrameFormat);
    EXPECT_EQ(lone.handshake.state(), RfbHandshake::Running);
    using State = RfbHandshake::ProtocolState;
    EXPECT_EQ(states.at("client protocol: RFB 003.003"), std::pair(int(State::Connected), 35));
    EXPECT_EQ(states.at("offering (legacy): None"), std::pair(int(State::VersionRead), 60));
    EXPECT_EQ(states.at("legacy client: proceeding with None auth"),
              std::pair(int(State::SecurityOffered), 60));
    EXPECT_EQ(states.at("received client init"), std::pair(int(State::SecurityAccepted), 60));
    EXPECT_EQ(states.at("sent server init"), std::pair(int(State::SecurityAccepted), 60));
}

// A 3.8 client's choice and ClientInit in one read: the choice is accepted, state 3, before
// ClientInit is read.
TEST(Handshake, TheChoiceIsAcceptedBeforeClientInitIsRead)
{
    LoneHandshake lone;
    StateAtLines states(lone);
    lone.peer.feed(QByteArray("RFB 003.008\n\x01\x01", 14));
    ASSERT_TRUE(lone.handshake.negotiate());
    using State = RfbHandshake::ProtocolState;
    EXPECT_EQ(states.at("client protocol: RFB 003.008"), std::pair(int(State::Connected), 35));
    EXPECT_EQ(states.at("received client init"), std::pair(int(State::SecurityAccepted), 35));
}

struct RefusedChoice
{
    const char* name;
    const char* version;
    QByteArray expected;
};

class RefusedSecurity : public testing::TestWithParam<RefusedChoice>
{
};

TEST_P(RefusedSecurity, AnswersFailureAndClosesTheLink)
{
    SessionHarness harness;
    harness.start();
    harness.receive(12);
    LogCapture console;
    harness.send(GetParam().version);
    harness.receive(2);
    harness.send(QByteArray("\x02", 1));
    EXPECT_EQ(harness.receive(GetParam().expected.size()), GetParam().expected);
    const bool finished = harness.waitFinished();
    const std::string errors = console.errors();
    ASSERT_TRUE(finished);
    EXPECT_NE(errors.find("unsupported security type (auth plugin unavailable)\n"),
              std::string::npos);
    EXPECT_LT(harness.protocol->protocolStateNow(), RfbProtocol::SecurityAccepted);
}

const QByteArray kReason = "unsupported security type";

INSTANTIATE_TEST_SUITE_P(
    Versions, RefusedSecurity,
    testing::Values(
        // RFB 3.8 carries the reason after the failed result.
        RefusedChoice{"Rfb38", "RFB 003.008\n",
                      handshakeBytes({0, 0, 0, 1, 0, 0, 0, char(kReason.size())}) + kReason},
        RefusedChoice{"Rfb37", "RFB 003.007\n", handshakeBytes({0, 0, 0, 1})}),
    [](const testing::TestParamInfo<RefusedChoice>& info) { return std::string(info.param.name); });

// A client that goes quiet in one of the handshake's steps.
struct Stall
{
    QByteArray sent;
    RfbProtocol::ProtocolState state; // the step it stalls in
};

const Stall kStalls[] = {
    {"", RfbProtocol::Connected},                                         // no version
    {"RFB 003.008\n", RfbProtocol::SecurityOffered},                      // no security choice
    {QByteArray("RFB 003.008\n\x01", 13), RfbProtocol::SecurityAccepted}, // no ClientInit
};

// Each step of the handshake gives the client the whole time-out, and no more; a stop request
// ends the wait at once, the clock standing still.
TEST(Handshake, StalledClientEndsTheSessionAtTheTimeoutOrAStopRequest)
{
    constexpr int64_t kTimeoutNs = int64_t{RfbProtocol::kHandshakeTimeoutMs} * 1'000'000;
    for (const bool stopped : {false, true}) {
        for (const Stall& stall : kStalls) {
            SCOPED_TRACE(std::string(stopped ? "stop request, " : "time-out, ")
                         + stall.sent.toStdString());
            ManualClock clock;
            SessionHarness harness(clock);
            harness.start();
            harness.send(stall.sent);
            if (stopped) {
                ASSERT_TRUE(waitUntil([&] { return harness.peer.unreadBytes() == 0; }));
                ASSERT_TRUE(clock.settle()) << "the session waits for the client";
                harness.session->requestStop();
                ASSERT_TRUE(harness.waitFinished());
            } else {
                const SessionHarness::Expiry expiry = harness.expire(clock, kTimeoutNs);
                EXPECT_TRUE(expiry.waitedTheWholeTime);
                ASSERT_TRUE(expiry.endedAfter);
            }
            EXPECT_TRUE(harness.link.isNull()) << "the teardown releases the link";
            EXPECT_TRUE(harness.protocol->disconnectHandled());
            EXPECT_EQ(harness.protocol->protocolStateNow(), stall.state);
        }
    }
}

// The client's bytes end the wait they arrive in, without the clock moving; a part of the
// version keeps it waiting for the rest.
TEST(Handshake, ArrivingBytesEndTheWaitWhileTheClockStandsStill)
{
    ManualClock clock;
    SessionHarness harness(clock);
    harness.start();
    EXPECT_EQ(harness.receive(12), "RFB 003.008\n");
    struct Turn
    {
        QByteArray sent;
        int answerLength;
    };
    const Turn turns[] = {
        {"RFB 00", 0},
        {"3.008\n", 2},                // the security types
        {kOneHandshakeByte, 4},                  // SecurityResult
        {kOneHandshakeByte, serverInitLength()}, // ServerInit
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.sent.toStdString());
        ASSERT_TRUE(clock.settle()) << "the session waits for the client";
        EXPECT_TRUE(harness.peer.takeWritten().isEmpty()) << "an answer to too few bytes";
        harness.send(turn.sent);
        EXPECT_EQ(harness.receive(turn.answerLength).size(), turn.answerLength);
    }
    EXPECT_TRUE(
        waitUntil([&] { return harness.protocol->protocolStateNow() == RfbProtocol::Running; }));
}

struct ServerInitCase
{
    const char* name;
    bool productProtocol;
    ForceFormat force;
    bool dither;
    QByteArray expected;
    QByteArray blue; // a pure blue pixel in the format ServerInit advertises
};

class ServerInitFormat : public testing::TestWithParam<ServerInitCase>
{
};

TEST_P(ServerInitFormat, FollowsTheLinkOrderExceptForThePixelFormat)
{
    const ServerInitCase& c = GetParam();
    SessionHarness harness(SessionSettings{
        .productProtocol = c.productProtocol,
        .encodings = {.forcedFormat = forcedFormat(c.force, c.dither)}});
    harness.start();
    EXPECT_EQ(harness.greet().toHex(' '), c.expected.toHex(' '));

    // Until SetPixelFormat, updates use the format ServerInit advertised.
    auto capture = std::make_unique<ScriptedCapture>();
    capture->setIdle(ScriptedCapture::showing(flatFrame(2, 1, 0x000000FF)));
    harness.pump.setCapture(std::move(capture));
    const ClientWire wire(c.productProtocol);
    harness.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, 1, 2}));
    const QByteArray update = harness.receive(4 + 12 + 2 * int(c.blue.size()));
    EXPECT_EQ(update.mid(16).toHex(' '), (c.blue + c.blue).toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Options, ServerInitFormat,
    testing::Values(
        ServerInitCase{"Default", false, ForceFormat::None, false,
                       handshakeBytes({0x06, 0x30, 0x04, 0xA0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8,
                              0, 0, 0, 0, 0, 0, 0, 6}) + "Vonari",
                       QByteArray::fromHex("ff000000")},
        ServerInitCase{"ProductProtocol", true, ForceFormat::None, false,
                       handshakeBytes({0x30, 0x06, 0xA0, 0x04, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8,
                              0, 0, 0, 0, 6, 0, 0, 0}) + "Vonari",
                       QByteArray::fromHex("ff000000")},
        ServerInitCase{"Rgb555", false, ForceFormat::Rgb555, false,
                       handshakeBytes({0x06, 0x30, 0x04, 0xA0, 16, 15, 0, 1, 0, 31, 0, 31, 0, 31, 10, 5, 0,
                              0, 0, 0, 0, 0, 0, 6}) + "Vonari",
                       QByteArray::fromHex("1f00")},
        ServerInitCase{"Rgb222LittleEndianLink", true, ForceFormat::Rgb222, false,
                       handshakeBytes({0x30, 0x06, 0xA0, 0x04, 8, 6, 0, 1, 0, 3, 0, 3, 0, 3, 4, 2, 0, 0, 0,
                              0, 6, 0, 0, 0}) + "Vonari",
                       QByteArray::fromHex("03")},
        ServerInitCase{"Rgb222Dithered", false, ForceFormat::Rgb222, true,
                       handshakeBytes({0x06, 0x30, 0x04, 0xA0, 8, 6, 0, 1, 0, 3, 0, 3, 0, 3, 4, 2, 0, 0, 0,
                              0, 0, 0, 0, 6}) + "Vonari",
                       QByteArray::fromHex("03")}),
    [](const testing::TestParamInfo<ServerInitCase>& info) { return info.param.name; });

TEST(Handshake, ServerInitWithoutCaptureReportsZeroSize)
{
    SessionHarness harness(false);
    harness.start();
    EXPECT_EQ(harness.greet().left(4), handshakeBytes({0, 0, 0, 0}));
}

TEST(Handshake, ServerInitHandsTheCaptureGeometryToInput)
{
    std::vector<std::string> calls;
    std::mutex callsGuard;
    // The framebuffer forced to half the display's own size: a position shows that size.
    RecordingInputHost host(calls, {1584, 1184}, &callsGuard);
    SessionHarness harness(true, &host);
    {
        // The pump's thread reads the plug-in as it lets go of this lock.
        CaptureLock capture(harness.pump);
        harness.capture->native = {3168, 2368};
        harness.capture->desktop[0] = -1584;
        harness.capture->desktop[2] = 0;
        harness.capture->scale = 2.0;
    }
    harness.start();
    harness.greet();
    const ClientWire wire(false);
    harness.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, 1184, 1584})
                 + QByteArray::fromHex("05 00 0064 0032"));
    // The pointer message may be read once the setup is over, after the rounds a task takes.
    const auto recorded = [&] {
        const std::lock_guard lock(callsGuard);
        return calls;
    };
    ASSERT_TRUE(waitUntil([&] { return recorded().size() >= 3; }));
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"scale 2", "mapping -1584 0 0 1184", "move 200 100"}));
}

} // namespace
} // namespace Vonari
