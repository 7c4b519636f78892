#include "support/ClientWire.h"
#include "support/OptionsScope.h"
#include "support/SessionHarness.h"
#include "support/SyntheticFrames.h"
#include "support/UpdateFixture.h"
#include "support/WaitUntil.h"

#include "core/Server.h"

#include <QCoreApplication>
#include <QThread>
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

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int32_t kRaw = 0;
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

// The bytes of an offer, fields in the link's order.
QByteArray laneOffer(bool little, uint16_t port, uint64_t token)
{
    Wire wire(little);
    wire.u8(251).u8(4).u16(port);
    return little ? wire.u32(uint32_t(token)).u32(uint32_t(token >> 32)).bytes
                  : wire.u32(uint32_t(token >> 32)).u32(uint32_t(token)).bytes;
}

TEST(LaneOffer, AProductClientListing29IsOfferedLanesOnceNextToTheRfbPort)
{
    struct OfferCase
    {
        const char* name;
        bool product;
        uint16_t rfbPort;
        uint16_t listening; // what the lane listener answers; 0: it cannot listen
        uint16_t requested; // the port the listener is asked for; 0: any
        int asks;
    };
    const OfferCase cases[] = {
        {"next port", true, 5901, 5902, 5902, 1},
        {"fallback port", true, 5901, 40123, 5902, 1},
        {"no room above the RFB port", true, 65535, 40123, 0, 1},
        {"the listener cannot listen", true, 5901, 0, 5902, 2},
        {"plain RFB client", false, 5901, 5902, 0, 0},
    };
    std::vector<uint64_t> tokens;
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsScope scope;
        scope->productProtocol = c.product;
        Server server(ServerPlatform{}, c.rfbPort);
        std::vector<uint16_t> asked;
        server.setLaneListen([&](uint16_t port) {
            asked.push_back(port);
            return c.listening;
        });
        SessionHarness harness(false, &server);
        RfbProtocol& protocol = *harness.protocol;

        for (int listing = 0; listing < 2; ++listing) {
            harness.send(setEncodings(c.product, {kRaw, kTileLanes}));
            CaptureStdout();
            EXPECT_TRUE(protocol.readMessage());
            const std::string out = GetCapturedStdout();
            const bool offered = c.product && c.listening != 0 && listing == 0;
            EXPECT_EQ(out.find("    offered 4 tile lanes on port " + std::to_string(c.listening)
                               + "\n")
                          != std::string::npos,
                      offered)
                << out;
            const QByteArray written = harness.peer.takeWritten();
            if (!offered) {
                EXPECT_TRUE(written.isEmpty()) << written.toHex(' ').toStdString();
                continue;
            }
            EXPECT_NE(protocol.laneToken, 0u);
            EXPECT_EQ(written.toHex(' '),
                      laneOffer(c.product, c.listening, protocol.laneToken).toHex(' '));
            tokens.push_back(protocol.laneToken);
        }
        // A listener that could not listen is asked again by the next listing; one that did,
        // never.
        EXPECT_EQ(asked, std::vector<uint16_t>(size_t(c.asks), c.requested));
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
        int32_t state;
        const char* hex;
    };
    const LevelCase cases[] = {
        {true, RfbProtocol::Running, "fc 28 fd 46"},
        {true, RfbProtocol::SecurityAccepted, ""},
        {false, RfbProtocol::Running, ""},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + std::to_string(c.state));
        OptionsScope scope;
        scope->productProtocol = c.product;
        SessionHarness harness(false);
        harness.protocol->protocolState = c.state;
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
        OptionsScope scope;
        scope->productProtocol = product;
        scope->clipboardSync = true;
        Server server(ServerPlatform{});
        std::vector<QString> copied;
        QObject::connect(&server, &Server::clientCopied, &server,
                         [&](const QString& text) { copied.push_back(text); });
        SessionHarness harness(false, &server);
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
        OptionsScope scope;
        scope->clipboardSync = true;
        Server server(ServerPlatform{});
        std::vector<QString> beams;
        std::vector<QString> copied;
        QObject::connect(&server, &Server::clientDebugBeamReceived, &server,
                         [&](const QString& content) { beams.push_back(content); });
        QObject::connect(&server, &Server::clientCopied, &server,
                         [&](const QString& text) { copied.push_back(text); });
        SessionHarness harness(false, &server);
        harness.send(clientCutText(false, c.text));
        EXPECT_TRUE(harness.protocol->readMessage());
        if (c.beam) {
            EXPECT_EQ(beams, std::vector<QString>{QString::fromUtf8(c.beam)
                                                  + QStringLiteral("\nSERVER v")
                                                  + QCoreApplication::applicationVersion()});
            EXPECT_TRUE(copied.empty());
            EXPECT_TRUE(harness.protocol->lastClientText.empty());
        } else {
            EXPECT_TRUE(beams.empty());
            EXPECT_EQ(copied, std::vector<QString>{QString::fromUtf8(c.text)});
        }
    }
}

TEST(Clipboard, WithoutSynchronisationNothingIsSentOrEmitted)
{
    OptionsScope scope;
    scope->clipboardSync = false;
    Server server(ServerPlatform{});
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
    OptionsScope scope;
    scope->clipboardSync = true;
    SessionHarness harness(true);
    RfbProtocol& protocol = *harness.protocol;
    ASSERT_NE(protocol.clip, nullptr);
    EXPECT_EQ(protocol.clip->thread(), QThread::currentThread());

    const ClientWire wire(false);
    harness.start();
    harness.greet();
    harness.send(wire.setEncodings({kRaw}));
    harness.send(wire.updateRequest(false, {0, 0, 1, 1}));

    const QByteArray text("from the PC");
    std::atomic<bool> ran{false};
    std::thread::id taskThread;
    int64_t writtenInTask = 0;
    protocol.postTask([&] {
        taskThread = std::this_thread::get_id();
        const int64_t before = protocol.link->buffer().totalBytes();
        protocol.sendClip(QString::fromUtf8(text));
        writtenInTask = protocol.link->buffer().totalBytes() - before;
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
        UpdateFixture fixture(noiseFrame(8, 6), {kRaw, -222, -223}, product);
        RfbProtocol& protocol = fixture.protocol();
        protocol.sendResolution(1280, 800);
        protocol.sendResolution(1920, 1200);
        EXPECT_TRUE(protocol.updateRequested);

        std::vector<Rect> damage{{0, 0, 2, 2}};
        CaptureStdout();
        protocol.sendVideo(damage);
        EXPECT_EQ(GetCapturedStdout(), "notified\n");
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
