#include "base/Log.h"
#include "base/LogSink.h"
#include "core/ForcedFormat.h"
#include "encoders/EncoderSet.h"
#include "support/ClientWire.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/RecordingInputHost.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/TestPixelFormats.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(harness.protocol->clientDamage().mergeSlack(), 60);
}

TEST(Handshake, VersionWithoutRfbPrefixIsTakenAsRfb38)
{
    SessionHarness harness;
    harness.start();
    EXPECT_EQ(harness.greet("HELLO WORLD\n").right(6), "Vonari");
    EXPECT_EQ(harness.protocol->clientDamage().mergeSlack(), 35);
}

// The protocol state at each line the handshake writes, taken as the line is written, on the
// session thread: where the steps stand between them.
class StateAtLines final : public LogSink
{
public:
    explicit StateAtLines(const SessionHarness& session)
        : harness(session), previous(setLogSink(this))
    {
    }
    ~StateAtLines() override { setLogSink(previous); }

    StateAtLines(const StateAtLines&) = delete;
    StateAtLines& operator=(const StateAtLines&) = delete;

    // Only the handshake's own lines, which the session thread writes: the merge slack is its.
    void writeLine(LogStream, std::string_view line) override
    {
        static constexpr std::string_view kHandshakeLines[] = {
            "client protocol: ", "offering (legacy)", "legacy client:", "received client init",
            "sent server init"};
        if (std::ranges::none_of(kHandshakeLines,
                                 [&](std::string_view start) { return line.starts_with(start); }))
            return;
        seen.emplace_back(std::string(line), int(harness.protocol->protocolStateNow()),
                          harness.protocol->clientDamage().mergeSlack());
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
    const SessionHarness& harness;
    LogSink* const previous;
    std::vector<std::tuple<std::string, int, int>> seen;
};

// State 1 once the version is read and before the offer, 2 once it is written, 3
// once the choice is accepted, before ClientInit; a legacy version widens the merge slack as
// it is read. A 3.3 client's offer and choice each write a line, which shows the states between.
TEST(Handshake, EachStepEntersItsStateInTurn)
{
    SessionHarness harness;
    StateAtLines states(harness);
    harness.start();
    harness.receive(12);
    harness.send("RFB 003.003\n");
    EXPECT_EQ(harness.receive(4), handshakeBytes({0, 0, 0, 1}));
    harness.send(kOneHandshakeByte);
    EXPECT_EQ(harness.receive(serverInitLength()).right(6), "Vonari");
    ASSERT_TRUE(
        waitUntil([&] { return harness.protocol->protocolStateNow() == RfbProtocol::Running; }));
    using State = RfbProtocol::ProtocolState;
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
    SessionHarness harness;
    StateAtLines states(harness);
    harness.start();
    harness.receive(12);
    harness.send(QByteArray("RFB 003.008\n\x01\x01", 14));
    EXPECT_EQ(harness.receive(2 + 4 + serverInitLength()).right(6), "Vonari");
    ASSERT_TRUE(
        waitUntil([&] { return harness.protocol->protocolStateNow() == RfbProtocol::Running; }));
    using State = RfbProtocol::ProtocolState;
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
    PixelFormat clientFormat;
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
    const ClientEncodings& encodings = harness.protocol->clientEncodings();
    EXPECT_TRUE(encodings.pixelFormat() == c.clientFormat);
    EXPECT_TRUE(encodings.encoders()->pixelFormat() == c.clientFormat);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ServerInitFormat,
    testing::Values(
        ServerInitCase{"Default", false, ForceFormat::None, false,
                       handshakeBytes({0x06, 0x30, 0x04, 0xA0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8,
                              0, 0, 0, 0, 0, 0, 0, 6}) + "Vonari",
                       kFrameFormat},
        ServerInitCase{"ProductProtocol", true, ForceFormat::None, false,
                       handshakeBytes({0x30, 0x06, 0xA0, 0x04, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8,
                              0, 0, 0, 0, 6, 0, 0, 0}) + "Vonari",
                       kFrameFormat},
        ServerInitCase{"Rgb555", false, ForceFormat::Rgb555, false,
                       handshakeBytes({0x06, 0x30, 0x04, 0xA0, 16, 15, 0, 1, 0, 31, 0, 31, 0, 31, 10, 5, 0,
                              0, 0, 0, 0, 0, 0, 6}) + "Vonari",
                       kRgb555},
        ServerInitCase{"Rgb222LittleEndianLink", true, ForceFormat::Rgb222, false,
                       handshakeBytes({0x30, 0x06, 0xA0, 0x04, 8, 6, 0, 1, 0, 3, 0, 3, 0, 3, 4, 2, 0, 0, 0,
                              0, 6, 0, 0, 0}) + "Vonari",
                       kRgb222},
        ServerInitCase{"Rgb222Dithered", false, ForceFormat::Rgb222, true,
                       handshakeBytes({0x06, 0x30, 0x04, 0xA0, 8, 6, 0, 1, 0, 3, 0, 3, 0, 3, 4, 2, 0, 0, 0,
                              0, 0, 0, 0, 6}) + "Vonari",
                       kRgb222}),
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
    // The framebuffer forced to half the display's own size: a position shows that size.
    RecordingInputHost host(calls, {1584, 1184});
    SessionHarness harness(true, &host);
    harness.capture->native = {3168, 2368};
    harness.capture->desktop[0] = -1584;
    harness.capture->desktop[2] = 0;
    harness.capture->scale = 2.0;
    harness.start();
    harness.greet();
    const ClientWire wire(false);
    harness.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, 1184, 1584})
                 + QByteArray::fromHex("05 00 0064 0032"));
    ASSERT_TRUE(waitSessionRounds(*harness.protocol));
    EXPECT_EQ(calls, (std::vector<std::string>{"scale 2", "mapping -1584 0 0 1184", "move 200 100"}));
}

} // namespace
} // namespace Vonari
