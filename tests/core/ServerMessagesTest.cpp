#include "support/ClientWire.h"
#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/SessionHarness.h"
#include "support/SyntheticFrames.h"
#include "support/UpdateFixture.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "links/LaneServer.h"

#include <QCoreApplication>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The session's own messages to its client, and the client's clipboard text, on one protocol
// whose link the test reads and feeds.

namespace Vonari {
namespace {

constexpr int32_t kRawEncoding = 0;
constexpr int32_t kTileLanes = 29;

// SetEncodings as the client sends it, in the link's order.
QByteArray setEncodings(bool little, const std::vector<int32_t>& encodings)
{
    Wire wire(little);
    wire.u8(2).u8(0).u16(uint16_t(encodings.size()));
    for (const int32_t encoding : encodings)
        wire.s32(encoding);
    return wire.bytes;
}

// The bytes of an offer; only a product client, whose link is little-endian, gets one.
QByteArray laneOffer(uint16_t port, uint64_t token)
{
    Wire wire(true);
    return wire.u8(251).u8(4).u16(port).u32(uint32_t(token)).u32(uint32_t(token >> 32)).bytes;
}

// A port nothing listens on just now.
uint16_t freePort()
{
    LaneAcceptor probe;
    return probe.port();
}

TEST(LaneOffer, AProductClientListing29IsOfferedLanesOnceNextToTheRfbPort)
{
    enum class Port
    {
        Free,  // the one above the RFB port is free
        Taken, // something listens there already
        None,  // the RFB port has none above it
    };
    struct OfferCase
    {
        const char* name;
        bool product;
        Port above;
    };
    const OfferCase cases[] = {
        {"next port", true, Port::Free},
        {"fallback port", true, Port::Taken},
        {"no room above the RFB port", true, Port::None},
        {"plain RFB client", false, Port::Free},
    };
    std::vector<uint64_t> tokens;
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSettings settings;
        settings.session.productProtocol = c.product;
        LaneAcceptor holder; // holds the port above the RFB port in the Taken case
        const uint16_t above = c.above == Port::Taken ? holder.port() : freePort();
        ASSERT_NE(above, 0);
        LaneServer lanes{Clock::steady()};
        Server server(ServerPlatform{}, settings, lanes,
                      c.above == Port::None ? 65535 : above - 1, Clock::steady());
        SessionHarness harness(settings.session, false, &server);
        RfbProtocol& protocol = *harness.protocol;

        for (int listing = 0; listing < 2; ++listing) {
            harness.send(setEncodings(c.product, {kRawEncoding, kTileLanes}));
            LogCapture console;
            EXPECT_TRUE(protocol.readMessage());
            const std::string out = console.output();
            const std::string err = console.errors();
            const QByteArray written = harness.peer.takeWritten();
            const bool offered = c.product && listing == 0;
            if (!offered) {
                EXPECT_TRUE(written.isEmpty()) << written.toHex(' ').toStdString();
                EXPECT_EQ(out.find("offered"), std::string::npos) << out;
                continue;
            }
            ASSERT_EQ(written.size(), 12);
            const uint16_t port = qFromLittleEndian<uint16_t>(written.constData() + 2);
            EXPECT_NE(port, 0);
            EXPECT_EQ(port == above, c.above == Port::Free) << port;
            EXPECT_EQ(lanes.start(0), port) << "the lane listener keeps its port";
            EXPECT_NE(out.find("    offered 4 tile lanes on port " + std::to_string(port) + "\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(err.find("is taken; asking for any free port") != std::string::npos,
                      c.above == Port::Taken)
                << err;
            const uint64_t token = qFromLittleEndian<uint64_t>(written.constData() + 4);
            EXPECT_NE(token, 0u);
            EXPECT_EQ(written.toHex(' '), laneOffer(port, token).toHex(' '));
            tokens.push_back(token);
        }
    }
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(std::set<uint64_t>(tokens.begin(), tokens.end()).size(), tokens.size())
        << "each session its own token";
}

TEST(PanelLevels, BacklightAndWarmthGoOnlyToARunningProductClient)
{
    struct LevelCase
    {
        bool product;
        bool running; // else the client is still in its handshake
        const char* hex;
    };
    const LevelCase cases[] = {
        {true, true, "fc 28 fd 46"},
        {true, false, ""},
        {false, true, ""},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + std::to_string(c.running));
        SessionHarness harness(SessionSettings{.productProtocol = c.product}, false);
        if (c.running) {
            ASSERT_TRUE(harness.completeHandshake());
        }
        harness.protocol->sendBacklight(40);
        harness.protocol->sendWarmth(70);
        EXPECT_EQ(harness.peer.takeWritten().toHex(' '), QByteArray(c.hex));
    }
}

// ClientCutText with the text in UTF-8.
QByteArray clientCutText(bool little, const QByteArray& utf8)
{
    Wire wire(little);
    wire.u8(6).u8(0).u16(0).u32(uint32_t(utf8.size()));
    wire.bytes += utf8;
    return wire.bytes;
}

QByteArray serverCutText(bool little, const QByteArray& utf8)
{
    return clientCutText(little, utf8).replace(0, 1, "\x03");
}

// The client's texts reach the PC's clipboard once each and never come back to it; the PC's
// other texts reach it in UTF-8.
TEST(Clipboard, TextTravelsBothWaysWithoutEchoOrRepeat)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        ServerSettings settings;
        settings.session.productProtocol = product;
        settings.session.clipboardSync = true;
        LaneServer lanes{Clock::steady()};
        Server server(ServerPlatform{}, settings, lanes, Server::kDefaultPort, Clock::steady());
        std::vector<QString> copied;
        QObject::connect(&server, &Server::clientCopied, &server,
                         [&](const QString& text) { copied.push_back(text); });
        SessionHarness harness(settings.session, false, &server);
        RfbProtocol& protocol = *harness.protocol;

        const QByteArray tablet = QStringLiteral("vom Tablet \u00e9").toUtf8();
        harness.send(clientCutText(product, tablet) + clientCutText(product, tablet));
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_EQ(copied, std::vector<QString>{QString::fromUtf8(tablet)});

        protocol.sendClip(QString::fromUtf8(tablet));
        EXPECT_TRUE(harness.peer.takeWritten().isEmpty()) << "the client's own text echoed";
        const QString pc = QStringLiteral("vom PC \u20ac");
        protocol.sendClip(pc);
        EXPECT_EQ(harness.peer.takeWritten().toHex(' '),
                  serverCutText(product, pc.toUtf8()).toHex(' '));
    }
}

TEST(Clipboard, TheBeamPrefixSendsTheTextToTheTrayInsteadOfTheClipboard)
{
    struct BeamCase
    {
        const char* text;
        const char* beam; // null: clipboard text
    };
    const BeamCase cases[] = {
        {"VonariClientBEAMhello", "hello"},
        {"VonariClientBEAM", ""},
        {"vonariclientbeamhello", nullptr},
        {" VonariClientBEAMhello", nullptr},
    };
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.text);
        ServerSettings settings;
        settings.session.clipboardSync = true;
        LaneServer lanes{Clock::steady()};
        Server server(ServerPlatform{}, settings, lanes, Server::kDefaultPort, Clock::steady());
        std::vector<QString> beams;
        std::vector<QString> copied;
        QObject::connect(&server, &Server::clientDebugBeamReceived, &server,
                         [&](const QString& content) { beams.push_back(content); });
        QObject::connect(&server, &Server::clientCopied, &server,
                         [&](const QString& text) { copied.push_back(text); });
        SessionHarness harness(settings.session, false, &server);
        harness.send(clientCutText(false, c.text));
        EXPECT_TRUE(harness.protocol->readMessage());
        if (c.beam) {
            EXPECT_EQ(beams, std::vector<QString>{QString::fromUtf8(c.beam)
                                                  + QStringLiteral("\nSERVER v")
                                                  + QCoreApplication::applicationVersion()});
            EXPECT_TRUE(copied.empty());
            // Not taken for the client's clipboard text: the same text from the PC goes out.
            harness.protocol->sendClip(QString::fromUtf8(c.text));
            EXPECT_FALSE(harness.peer.takeWritten().isEmpty());
        } else {
            EXPECT_TRUE(beams.empty());
            EXPECT_EQ(copied, std::vector<QString>{QString::fromUtf8(c.text)});
        }
    }
}

TEST(Clipboard, WithoutSynchronisationNothingIsSentOrEmitted)
{
    LaneServer lanes{Clock::steady()};
    Server server(ServerPlatform{}, ServerSettings{}, lanes, Server::kDefaultPort, Clock::steady());
    int emitted = 0;
    QObject::connect(&server, &Server::clientCopied, &server, [&] { ++emitted; });
    QObject::connect(&server, &Server::clientDebugBeamReceived, &server, [&] { ++emitted; });
    SessionHarness harness(false, &server);
    harness.send(clientCutText(false, "VonariClientBEAMx") + clientCutText(false, "plain"));
    EXPECT_TRUE(harness.protocol->readMessage());
    EXPECT_TRUE(harness.protocol->readMessage());
    EXPECT_EQ(emitted, 0);
    harness.protocol->sendClip(QStringLiteral("from the PC"));
    EXPECT_TRUE(harness.peer.takeWritten().isEmpty());
}

// The clip object belongs to the main thread, like its protocol, yet the text must be written
// by the session thread inside the task that sends it, never queued to the main thread.
TEST(Clipboard, TheClipIsWrittenOnTheSessionThreadInsideItsTask)
{
    SessionHarness harness(SessionSettings{.clipboardSync = true});
    RfbProtocol& protocol = *harness.protocol;

    const ClientWire wire(false);
    harness.start();
    harness.greet();
    harness.send(wire.setEncodings({kRawEncoding}));
    harness.send(wire.updateRequest(false, {0, 0, 1, 1}));

    const QByteArray text("from the PC");
    std::atomic<bool> ran{false};
    std::thread::id taskThread;
    int64_t writtenInTask = 0;
    protocol.postTask([&] {
        taskThread = std::this_thread::get_id();
        harness.peer.takeWritten();
        protocol.sendClip(QString::fromUtf8(text));
        writtenInTask = harness.peer.takeWritten().size();
        ran = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_NE(taskThread, std::this_thread::get_id());
    EXPECT_EQ(writtenInTask, 8 + text.size());
}

// A client that takes -222 learns the last size posted, in either byte order, and is then
// sent the whole new framebuffer.
TEST(Resolution, TheLastSizePostedGoesOutWithItsBodyThenAWholeFrame)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        UpdateFixture fixture(noiseFrame(8, 6), {kRawEncoding, -222, -223}, {.productProtocol = product});
        RfbProtocol& protocol = fixture.protocol();
        protocol.sendResolution(1280, 800);
        protocol.sendResolution(1920, 1200);
        EXPECT_TRUE(protocol.clientDamage().updateRequested());

        std::vector<Rect> damage{{0, 0, 2, 2}};
        LogCapture console;
        protocol.sendVideo(damage);
        EXPECT_EQ(console.output(), "notified\n");
        Wire wanted(product);
        wanted.header(1).rect({0, 0, 1200, 1920}, -222);
        wanted.u8(1).u8(0).u16(0).u16(0).u16(0).u16(1920).u16(1200);
        EXPECT_EQ(fixture.harness->peer.takeWritten().toHex(' '), wanted.bytes.toHex(' '));

        const QByteArray next = fixture.update({{0, 0, 2, 2}});
        EXPECT_EQ(rectsOf(parseUpdate(next, product)), (std::vector<Rect>{{0, 0, 6, 8}}));
    }
}

} // namespace
} // namespace Vonari
