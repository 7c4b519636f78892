#include "support/ClientWire.h"
#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/RunningSession.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/WaitUntil.h"
#include "support/Wire.h"

#include "core/Server.h"
#include "links/LaneServer.h"

#include <QCoreApplication>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The session's own messages to its client, and the client's clipboard text, on a running
// session whose link the test reads and feeds.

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
        RunningSession session(settings.session, ScriptedCapture::damagedRow(0), &server);

        for (int listing = 0; listing < 2; ++listing) {
            LogCapture console;
            ASSERT_TRUE(session.deliver(setEncodings(c.product, {kRawEncoding, kTileLanes})));
            const std::string out = console.output();
            const std::string err = console.errors();
            const bool offered = c.product && listing == 0;
            const QByteArray written =
                offered ? session.harness.receive(12) : session.harness.receive(1, 1);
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
        const SessionSettings settings{.productProtocol = c.product};
        if (c.running) {
            // As the server sends them: posted to the session.
            RunningSession session(settings);
            IProtocol& protocol = *session.harness.protocol;
            protocol.postTask([&protocol] {
                protocol.sendBacklight(40);
                protocol.sendWarmth(70);
            });
            ASSERT_TRUE(waitSessionRounds(protocol));
            const QByteArray wanted = QByteArray::fromHex(c.hex);
            EXPECT_EQ(session.harness.receive(int(std::max<qsizetype>(wanted.size(), 1)), 1)
                          .toHex(' '),
                      QByteArray(c.hex));
        } else {
            // On a session that never started, from the thread that stands in for its own.
            SessionHarness harness(settings, false);
            harness.protocol->sendBacklight(40);
            harness.protocol->sendWarmth(70);
            EXPECT_EQ(harness.peer.takeWritten().toHex(' '), QByteArray(c.hex));
        }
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

// Posts the PC's text to the session, as the server does; what the session wrote for it.
QByteArray sendClip(RunningSession& session, const QString& text)
{
    IProtocol& protocol = *session.harness.protocol;
    protocol.postTask([&protocol, text] { protocol.sendClip(text); });
    if (!waitSessionRounds(protocol))
        return "the session did not take the text";
    return session.harness.receive(int(serverCutText(false, text.toUtf8()).size()), 1);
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
        RunningSession session(settings.session, ScriptedCapture::damagedRow(0), &server);

        const QByteArray tablet = QStringLiteral("vom Tablet \u00e9").toUtf8();
        ASSERT_TRUE(
            session.deliver(clientCutText(product, tablet) + clientCutText(product, tablet)));
        QCoreApplication::processEvents();
        EXPECT_EQ(copied, std::vector<QString>{QString::fromUtf8(tablet)});

        EXPECT_TRUE(sendClip(session, QString::fromUtf8(tablet)).isEmpty())
            << "the client's own text echoed";
        const QString pc = QStringLiteral("vom PC \u20ac");
        EXPECT_EQ(sendClip(session, pc).toHex(' '), serverCutText(product, pc.toUtf8()).toHex(' '));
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
        RunningSession session(settings.session, ScriptedCapture::damagedRow(0), &server);
        ASSERT_TRUE(session.deliver(clientCutText(false, c.text)));
        QCoreApplication::processEvents();
        if (c.beam) {
            EXPECT_EQ(beams, std::vector<QString>{QString::fromUtf8(c.beam)
                                                  + QStringLiteral("\nSERVER v")
                                                  + QCoreApplication::applicationVersion()});
            EXPECT_TRUE(copied.empty());
            // Not taken for the client's clipboard text: the same text from the PC goes out.
            EXPECT_FALSE(sendClip(session, QString::fromUtf8(c.text)).isEmpty());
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
    RunningSession session({}, ScriptedCapture::damagedRow(0), &server);
    ASSERT_TRUE(session.deliver(clientCutText(false, "VonariClientBEAMx")
                                + clientCutText(false, "plain")));
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(sendClip(session, QStringLiteral("from the PC")).isEmpty());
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

// A client that takes -222 learns the last size posted, in either byte order, with the next
// update whether or not it asked for one, and is then sent the whole new framebuffer.
TEST(Resolution, TheLastSizePostedGoesOutWithItsBodyThenAWholeFrame)
{
    constexpr Rect kWhole{0, 0, 48, 64}; // a still screen, until a turn damages its top row
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        RunningSession session({.productProtocol = product}, ScriptedCapture::Turn{});
        const ClientWire wire(product);
        ASSERT_TRUE(session.deliver(wire.setEncodings({kRawEncoding, -222, -223})
                                    + wire.updateRequest(true, kWhole)));
        session.capture->push(ScriptedCapture::damagedRow(0));
        ASSERT_TRUE(wire.readUpdate(session.harness)) << "the answer to the request";

        // Both posted before the session's next turn, as the server posts a change.
        IProtocol& protocol = *session.harness.protocol;
        LogCapture console;
        protocol.postTask([&protocol] {
            protocol.sendResolution(1280, 800);
            protocol.sendResolution(1920, 1200);
        });
        ASSERT_TRUE(waitSessionRounds(protocol));
        session.capture->push(ScriptedCapture::damagedRow(0));
        Wire wanted(product);
        wanted.header(1).rect({0, 0, 1200, 1920}, -222);
        wanted.u8(1).u8(0).u16(0).u16(0).u16(0).u16(1920).u16(1200);
        EXPECT_EQ(session.harness.receive(int(wanted.bytes.size())).toHex(' '),
                  wanted.bytes.toHex(' '));
        ASSERT_TRUE(waitSessionRounds(protocol));
        EXPECT_EQ(console.output(), "notified\n");

        // The next update with something in it is the whole new framebuffer.
        session.harness.send(wire.updateRequest(true, kWhole));
        session.capture->push(ScriptedCapture::damagedRow(0));
        const auto next = wire.readUpdate(session.harness);
        ASSERT_TRUE(next);
        ASSERT_EQ(next->size(), 1u);
        EXPECT_EQ(next->front().rect, kWhole);
    }
}

} // namespace
} // namespace Vonari
