#include "support/FakeDisplay.h"
#include "support/ListenerPort.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"
#include "support/Occurrences.h"
#include "support/PixelMismatch.h"
#include "support/ReferencePattern.h"
#include "support/TestPixelFormats.h"
#include "support/ThreadCount.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "core/IProtocol.h"
#include "core/Server.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"
#include "windows/TimerResolution.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;
// Updates a client may take before it must have seen a whole picture of the pattern.
constexpr int kUpdatesToSettle = 100;

// libvncclient's formats for 8 bits a sample in 4 bytes, and 5 bits a sample in 2 bytes.
constexpr VncFormat kTrueColour{};
constexpr VncFormat kHighColour{5, 3, 2};
constexpr PixelFormat kHighColourFormat{16, 15, 0, 1, 31, 31, 31, 0, 5, 10, {}};

// The platform's services with the reference pattern for the capture, patternWidth wide; none
// without the pattern.
ServerPlatform patternPlatform(bool withPattern = true,
                               int32_t patternWidth = kReferencePatternWidth)
{
    ServerPlatform platform = platformServices(Clock::steady());
    platform.createCapture =
        [withPattern, patternWidth](const SharedCaptureTarget&) -> std::unique_ptr<SysCapture> {
            if (!withPattern)
                return nullptr;
            return std::make_unique<TestPatternCapture>(patternWidth, kReferencePatternHeight,
                                                        Clock::steady());
        };
    return platform;
}

// Only its checkerboard moves, a pixel per tick and back where it began after 64 ticks, so
// the pictures of one period are all the pictures the pattern ever shows.
constexpr int kPatternPeriodTicks = 64;

// Decodes updates until the client's framebuffer is one of the pictures other than the one
// named by unlike; the index of that picture, or -1.
int decodeUntilPicture(VncClient& client, const PixelFormat& format,
                       const std::vector<Image>& pictures, int unlike = -1)
{
    for (int update = 0; update < kUpdatesToSettle; ++update) {
        if (!client.handleMessage(kPatienceMs))
            return -1;
        Image decoded;
        decoded.wrap(const_cast<uint8_t*>(client.frameBuffer()), kReferencePatternWidth,
                     kReferencePatternHeight, format);
        for (int i = 0; i < int(pictures.size()); ++i)
            if (i != unlike
                && firstPixelMismatch(decoded, pictures[i], {kWholeReferencePattern}).empty())
                return i;
    }
    return -1;
}

struct StartFailureCase
{
    const char* name;
    bool withListener;
    bool testPattern;
    int32_t patternWidth;
    const char* lastLine; // on standard error
};

constexpr StartFailureCase kStartFailures[] = {
    {"NoListener", false, true, kReferencePatternWidth, "no listeners added to server\n"},
    {"CaptureCannotStart", true, true, 0, "cannot init capture!\n"},
    {"NoCapturePlugin", true, false, kReferencePatternWidth, "cannot init capture!\n"},
};

void PrintTo(const StartFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerStartFailure : public testing::TestWithParam<StartFailureCase>
{
};

TEST_P(ServerStartFailure, SaysWhyAndServesNothing)
{
    const StartFailureCase& c = GetParam();
    LaneServer lanes{Clock::steady()};
    Server server(patternPlatform(c.testPattern, c.patternWidth), ServerSettings{}, lanes,
                  Server::kDefaultPort, Clock::steady());
    auto* listener = c.withListener ? new MemoryLinkListener : nullptr;
    server.addListener(listener);

    LogCapture console;
    EXPECT_FALSE(server.start());
    EXPECT_THAT(console.errors(), testing::EndsWith(c.lastLine));
    EXPECT_FALSE(server.pump().hasPlugin());
    if (listener) {
        EXPECT_FALSE(listener->isListening());
    }
}

INSTANTIATE_TEST_SUITE_P(Server, ServerStartFailure, testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program holds the port: start fails with the listener's reason and leaves nothing
// of itself running, neither the capture nor a listener that was listening before; once the
// port is free, the next start serves.
TEST(Server, PortTakenFailsStartAndLeavesTheServerStartable)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    LaneServer lanes{Clock::steady()};
    Server server(patternPlatform(), ServerSettings{}, lanes, other.serverPort(), Clock::steady());
    auto* before = new MemoryLinkListener;
    server.addListener(before);
    auto* listener = new TcpLinkListener(Clock::steady());
    server.addListener(listener);

    LogCapture console;
    EXPECT_FALSE(server.start());
    const std::string out = console.output();
    EXPECT_EQ(console.errors(),
              "cannot start listener: " + listener->errorString().toStdString() + "\n");
    EXPECT_EQ(out.find("stopped server"), std::string::npos) << "it never started";
    EXPECT_FALSE(server.pump().hasPlugin());
    EXPECT_FALSE(before->isListening());

    other.close();
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(before->isListening());
    EXPECT_TRUE(listener->isListening());
    EXPECT_TRUE(server.pump().hasPlugin());
}

TEST(Server, StartPrintsWhereItServesAndSecondStartIsRefused)
{
    LaneServer lanes{Clock::steady()};
    Server server(patternPlatform(), ServerSettings{}, lanes, 5999, Clock::steady());
    auto* listener = new MemoryLinkListener;
    server.addListener(listener);

    LogCapture console;
    const bool started = server.start();
    const std::string out = console.output();
    ASSERT_TRUE(started);
    // U+26A1 U+FE0F, then the LAN address or localhost.
    EXPECT_THAT(out,
                testing::ContainsRegex("\xE2\x9A\xA1\xEF\xB8\x8F started server [^ ]+:5999\n"));
    EXPECT_TRUE(listener->isListening());

    LogCapture again;
    EXPECT_FALSE(server.start());
    EXPECT_EQ(again.errors(),
              "[Server] already started: stop the server before starting it again\n");
    EXPECT_TRUE(listener->isListening());
    EXPECT_TRUE(server.pump().hasPlugin());
}

// A server says it stopped once, whether it is stopped before it goes or only by going.
TEST(Server, SaysItStoppedOnceAsItGoes)
{
    for (const bool stoppedFirst : {true, false}) {
        SCOPED_TRACE(stoppedFirst ? "stopped, then destroyed" : "destroyed running");
        LogCapture console;
        {
            LaneServer lanes{Clock::steady()};
            Server server(patternPlatform(), ServerSettings{}, lanes, Server::kDefaultPort,
                          Clock::steady());
            server.addListener(new MemoryLinkListener);
            ASSERT_TRUE(server.start());
            if (stoppedFirst)
                server.stop();
        }
        EXPECT_EQ(occurrences(console.output(), "stopped server\n"), 1u) << console.output();
    }
}

// A client greeted just before the stop: the main thread hears of its session only once the
// stop has ended it, and then says nothing of it, whether the server stays stopped or has
// started again and announces the client that came since, once, with its own count.
TEST(Server, ASessionOpenedJustBeforeTheStopIsNotAnnouncedAfterIt)
{
    LaneServer lanes{Clock::steady()};
    Server server(patternPlatform(), ServerSettings{}, lanes, 0, Clock::steady());
    auto* listener = new MemoryLinkListener;
    server.addListener(listener);
    std::vector<int> announcedCounts;
    QObject::connect(&server, &Server::connected,
                     [&] { announcedCounts.push_back(server.sessionCount()); });
    std::vector<std::unique_ptr<MemoryClient>> clients;
    // Greeted on the room's thread while this one runs no events.
    const auto greetUnheard = [&] {
        clients.push_back(std::make_unique<MemoryClient>(listener->connectClient()));
        bool greeted = false;
        std::thread([&] { greeted = clients.back()->greet(); }).join();
        return greeted && waitUntil([&] { return server.sessionCount() == 1; }, kPatienceMs);
    };

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(greetUnheard());
    server.stop();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(announcedCounts.empty()) << announcedCounts.front();
    announcedCounts.clear();

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(greetUnheard());
    server.stop();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(greetUnheard());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(announcedCounts, std::vector<int>{1});
    server.stop();
}

// What a session sees of the server as its connection ends, from the session's own thread.
struct EndOfSession
{
    std::mutex mutex;
    int sessionsEnded = 0;
    bool listenerClosed = false;
    bool captureRunning = false;
};

// Two clients nobody here wrote, in two formats and encodings, stream the test pattern from
// one server; one leaves and the other streams on. Stop closes the listener before it ends
// the session, and ends the session before the capture; when it returns, every thread the
// server started has been joined and the 1 ms timer resolution the clients held is given back.
// The waiting room greets a client of RFB 3.3 and sets its session up for it on the room's
// thread; from its first turn the session thread owns the session's pieces, and serves the
// client's requests with them.
TEST(Server, ALegacyClientGreetedInTheWaitingRoomIsServedByItsSessionThread)
{
    constexpr int kWaitMs = MemoryClient::kWaitMs;
    LaneServer lanes{Clock::steady()};
    Server server(patternPlatform(), ServerSettings{}, lanes, 0, Clock::steady());
    auto* listener = new MemoryLinkListener;
    server.addListener(listener);
    ASSERT_TRUE(server.start());
    MemoryPeer peer = listener->connectClient();
    const auto received = [&](size_t count) {
        return serveUntil([&] { return peer.waitForWritten(count, 0); }, kWaitMs);
    };

    ASSERT_TRUE(received(12));
    EXPECT_EQ(peer.takeWritten(), QByteArray("RFB 003.008\n"));
    peer.feed("RFB 003.003\n");
    ASSERT_TRUE(received(4));
    EXPECT_EQ(peer.takeWritten(), QByteArray("\0\0\0\1", 4)) << "no security, as the server says";
    peer.feed(QByteArray("\1", 1));
    constexpr size_t kServerInitBytes = 24;
    ASSERT_TRUE(received(kServerInitBytes));
    const QByteArray init = peer.takeWritten();
    ASSERT_GE(init.size(), qsizetype(kServerInitBytes));
    // Raw, and a whole update of the announced size.
    peer.feed(QByteArray("\2\0\0\1\0\0\0\0", 8));
    peer.feed(QByteArray("\3\0\0\0\0\0", 6) + init.left(4));
    ASSERT_TRUE(received(1));
    EXPECT_EQ(peer.takeWritten().at(0), '\0') << "a FramebufferUpdate";
    server.stop();
}

TEST(Server, StreamsToTwoClientsAndStopEndsEverythingInOrder)
{
    ServerSettings settings;
    settings.session.clipboardSync = true;
    const std::vector<Image> pictures = referencePatternPictures(kPatternPeriodTicks);
    const int threadsBefore = threadCount();
    const int holdsBefore = timerResolutionHolds();

    LaneServer lanes{Clock::steady()};
    Server server(patternPlatform(), settings, lanes, 0, Clock::steady());
    auto* listener = new TcpLinkListener(Clock::steady());
    server.addListener(listener);
    ASSERT_TRUE(server.start());
    const uint16_t port = listenerPort(*listener);

    VncClient raw(port, kTrueColour, "raw");
    VncClient corre(port, kHighColour, "corre");
    std::atomic<int> connectsDone = 0;
    bool rawConnected = false;
    bool correConnected = false;
    std::thread connecting([&] {
        rawConnected = raw.connect();
        ++connectsDone;
        correConnected = corre.connect();
        ++connectsDone;
    });
    const bool served = serveUntil([&] { return connectsDone == 2; });
    connecting.join();
    ASSERT_TRUE(served);
    ASSERT_TRUE(rawConnected);
    ASSERT_TRUE(correConnected);
    ASSERT_TRUE(serveUntil([&] { return server.sessionCount() == 2; }));

    EXPECT_NE(decodeUntilPicture(raw, kRgbx, pictures), -1);
    const int seen = decodeUntilPicture(corre, kHighColourFormat, pictures);
    ASSERT_NE(seen, -1);

    raw.disconnect();
    ASSERT_TRUE(serveUntil([&] { return server.sessionCount() == 1; }));
    EXPECT_NE(decodeUntilPicture(corre, kHighColourFormat, pictures, seen), -1);

    EndOfSession end;
    std::atomic<bool> watching = false;
    server.forEachSession([&](IProtocol* protocol) {
        QObject::connect(
            protocol, &IProtocol::disconnected, protocol,
            [&] {
                std::lock_guard lock(end.mutex);
                ++end.sessionsEnded;
                end.listenerClosed = !listener->isListening();
                end.captureRunning = server.pump().hasPlugin();
            },
            Qt::DirectConnection);
        watching = true;
    });
    ASSERT_TRUE(waitUntil([&] { return watching.load(); }, kPatienceMs));

    LogCapture console;
    server.stop();
    const std::string out = console.output();

    {
        std::lock_guard lock(end.mutex);
        EXPECT_EQ(end.sessionsEnded, 1);
        EXPECT_TRUE(end.listenerClosed);
        EXPECT_TRUE(end.captureRunning);
    }
    EXPECT_EQ(server.sessionCount(), 0);
    EXPECT_FALSE(server.pump().hasPlugin());
    EXPECT_EQ(timerResolutionHolds(), holdsBefore);
    EXPECT_THAT(out, testing::HasSubstr("client disconnected\n"));
    EXPECT_THAT(out, testing::EndsWith("stopped server\n"));
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; }, kPatienceMs))
        << threadCount() << " threads, " << threadsBefore << " before";
}

// What holds the main thread on the server's clock while a client connects.
struct BusyMainThreadCase
{
    const char* name;
    std::chrono::nanoseconds hold;
    void (*work)(Server& server);
};

void PrintTo(const BusyMainThreadCase& c, std::ostream* out)
{
    *out << c.name;
}

const BusyMainThreadCase kBusyMainThread[] = {
    {"DisplayApply", std::chrono::nanoseconds(FakeDisplay::kApplyLimitNs),
     [](Server& server) {
         DisplayRequest request;
         request.enabled = true;
         server.applyDisplayIntent(request);
     }},
    {"CaptureRestart", CaptureWatchdog::kRestartPause,
     [](Server& server) { server.restartCapture(); }},
};

class ServerWithBusyMainThread : public testing::TestWithParam<BusyMainThreadCase>
{
};

// A client that connects while the main thread waits out a display apply or a capture
// restart gets through its handshake, ServerInit included, long before that wait ends.
TEST_P(ServerWithBusyMainThread, GreetsANewClientMeanwhile)
{
    constexpr int kGreetLimitMs = 2000;
    const BusyMainThreadCase& c = GetParam();
    ManualClock clock;
    FakeDisplayFactory displays(clock);
    displays.script.outcome = FakeDisplay::Outcome::Hangs;
    ServerPlatform platform = patternPlatform();
    platform.createDisplay = displays.factory();
    ServerSettings settings;
    settings.display = {.helper = true, .standalone = true};
    LaneServer lanes{Clock::steady()};
    Server server(platform, settings, lanes, 0, clock);
    auto* listener = new MemoryLinkListener;
    server.addListener(listener);
    ASSERT_TRUE(server.start());

    std::atomic<bool> workDone = false;
    bool held = false;
    bool greeted = false;
    std::thread client([&] {
        held = clock.awaitWaitOf(c.hold);
        MemoryClient memoryClient(listener->connectClient());
        greeted = memoryClient.greet(kGreetLimitMs);
        // Until the work has seen its wait end, however late it began.
        for (int tries = 0; tries < 100 && !workDone; ++tries) {
            clock.advance(c.hold);
            waitUntil([&] { return workDone.load(); }, 100);
        }
    });
    c.work(server);
    workDone = true;
    client.join();

    EXPECT_TRUE(held) << "the main thread never waited";
    EXPECT_TRUE(greeted);
}

INSTANTIATE_TEST_SUITE_P(Server, ServerWithBusyMainThread, testing::ValuesIn(kBusyMainThread),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Vonari
