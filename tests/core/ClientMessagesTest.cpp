#include "support/ClientWire.h"
#include "support/LogCapture.h"
#include "support/RecordingInputHost.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"

#include "core/CaptureLock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// The reader is driven on the test thread, on a protocol whose session never starts, so that
// every step of a partly arrived message can be looked at.

namespace Vonari {
namespace {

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
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    LogCapture console;
    for (const char* hex : kCapturedMessages) {
        SCOPED_TRACE(hex);
        harness.send(QByteArray::fromHex(hex));
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_EQ(harness.link->bytesAvailable(), 0) << "exactly the message is consumed";
        EXPECT_FALSE(protocol.readMessage()) << "nothing left";
    }
    EXPECT_TRUE(harness.peer.isConnected());
}

TEST(ClientMessageReader, ALongEncodingListIsReadOnceWhole)
{
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    QByteArray encodings = QByteArray::fromHex("02 00 03e8");
    for (int i = 0; i < 1000; ++i)
        encodings += QByteArray::fromHex("00000004");
    harness.send(encodings.left(4003));
    EXPECT_FALSE(protocol.readMessage());

    LogCapture console;
    harness.send(encodings.right(1));
    EXPECT_TRUE(protocol.readMessage());
    EXPECT_EQ(protocol.clientEncodings().list().size(), 1000u);
}

TEST(ClientMessageReader, UnknownTypesAreSkippedOneByteAtATime)
{
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    harness.send(QByteArray::fromHex("07 ff f9 03 00 0001 0002 0003 0004"));
    for (int skipped = 1; skipped <= 3; ++skipped) {
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_EQ(harness.link->bytesAvailable(), 13 - skipped);
        EXPECT_FALSE(protocol.clientDamage().updateRequested());
    }
    EXPECT_TRUE(protocol.readMessage());
    EXPECT_TRUE(protocol.clientDamage().updateRequested());
    EXPECT_EQ(protocol.clientDamage().requestArea(), (Rect{2, 1, 6, 4}));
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
        SessionHarness harness(false);
        QByteArray head = QByteArray::fromHex("06 000000");
        for (int shift = 24; shift >= 0; shift -= 8)
            head.append(char(c.textLength >> shift));
        harness.send(head);
        LogCapture console;
        EXPECT_FALSE(harness.protocol->readMessage());
        const std::string errors = console.errors();
        if (c.dropped) {
            EXPECT_EQ(errors, "oversized message (" + std::to_string(8 + int64_t(c.textLength))
                                  + " bytes), disconnecting\n");
            EXPECT_FALSE(harness.peer.isConnected());
        } else {
            EXPECT_EQ(errors, "");
            EXPECT_TRUE(harness.peer.isConnected());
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
    EXPECT_EQ(harness.protocol->clientEncodings().encoders(), nullptr);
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
    SessionHarness harness(SessionSettings{.productProtocol = c.productProtocol}, false);
    RfbProtocol& protocol = *harness.protocol;
    LogCapture console;

    harness.send(QByteArray::fromHex(c.encodings));
    EXPECT_TRUE(protocol.readMessage());
    EXPECT_EQ(protocol.clientEncodings().list(), (std::vector<int32_t>{5, -223}));

    harness.send(QByteArray::fromHex(c.request));
    EXPECT_TRUE(protocol.readMessage());
    EXPECT_EQ(protocol.clientDamage().requestArea(), (Rect{0x20, 0x10, 0x20 + 0x40, 0x10 + 0x30}));

    harness.send(QByteArray::fromHex(c.cutText));
    EXPECT_TRUE(protocol.readMessage());
    EXPECT_EQ(harness.link->bytesAvailable(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LinkByteOrder,
    testing::Values(ByteOrderCase{"PlainRfbBigEndian", false, "02 00 0002 00000005 ffffff21",
                                  "03 01 0010 0020 0030 0040", "06 000000 00000002 6869"},
                    ByteOrderCase{"ProductLittleEndian", true, "02 00 0200 05000000 21ffffff",
                                  "03 01 1000 2000 3000 4000", "06 000000 02000000 6869"}),
    [](const testing::TestParamInfo<ByteOrderCase>& info) { return info.param.name; });

struct UpdateRequestCase
{
    const char* hex;
    bool incremental;
    Rect area;
};

TEST(UpdateRequest, RecordsTheRequestWithAreaSumsBeyondSixteenBits)
{
    const UpdateRequestCase cases[] = {
        {"03 01 0000 0000 0630 04a0", true, {0, 0, 1184, 1584}},
        {"03 00 0010 0020 0100 0080", false, {32, 16, 32 + 128, 16 + 256}},
        {"03 00 ffff ffff ffff ffff", false, {65535, 65535, 131070, 131070}},
    };
    for (const UpdateRequestCase& c : cases) {
        SCOPED_TRACE(c.hex);
        SessionHarness harness(false);
        RfbProtocol& protocol = *harness.protocol;
        const ClientDamage& damage = protocol.clientDamage();
        // An answered request of the other kind, so that the flag must change.
        protocol.clientDamage().takeRequest(!c.incremental, Rect{});
        protocol.clientDamage().clearRequest();
        harness.send(QByteArray::fromHex(c.hex));
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_TRUE(damage.updateRequested());
        EXPECT_EQ(damage.incremental(), c.incremental);
        EXPECT_EQ(damage.requestArea(), c.area);
    }
}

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

    std::vector<std::string> calls;
    RecordingInputHost host{calls, {1584, 1184}};
    SessionHarness harness{true, &host};
};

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
        SessionHarness harness(false);
        RfbProtocol& protocol = *harness.protocol;
        std::string signal;
        QObject::connect(&protocol, &RfbProtocol::clientOrientationReceived,
                         [&](bool portrait) { signal = "orientation " + std::to_string(portrait); });
        QObject::connect(&protocol, &RfbProtocol::clientBacklightReceived,
                         [&](int level) { signal = "backlight " + std::to_string(level); });
        QObject::connect(&protocol, &RfbProtocol::clientWarmthReceived,
                         [&](int level) { signal = "warmth " + std::to_string(level); });
        harness.send(QByteArray::fromHex(report.hex));
        LogCapture console;
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_EQ(console.output(), report.out);
        EXPECT_EQ(console.errors(), report.err);
        EXPECT_EQ(signal, report.signal);
    }
}

TEST(ExtensionMessages, ClipboardTextIsTakenWholeWithOrWithoutSynchronisation)
{
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        SessionHarness harness(SessionSettings{.clipboardSync = sync}, false);
        harness.send(QByteArray::fromHex("06 000000 00000005 68656c6c6f 04"));
        EXPECT_TRUE(harness.protocol->readMessage());
        EXPECT_EQ(harness.link->bytesAvailable(), 1) << "the next message starts right after";
    }
}

} // namespace
} // namespace Vonari
