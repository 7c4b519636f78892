#include "support/LogCapture.h"
#include "support/PassingPausesClock.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"
#include "support/WaitUntil.h"

#include "core/CaptureLock.h"
#include "core/CaptureWatchdog.h"
#include "core/IProtocol.h"
#include "core/Server.h"
#include "core/SysCapture.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "program/PlatformServices.h"
#include "windows/CapturePlugin.h"

#include <QCoreApplication>
#include <sim/Clipboard.h>
#include <windows.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A server on the test pattern whose clients arrive over memory links and are played by the
// test thread: what the server broadcasts must reach every session, through its own thread.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;
constexpr int32_t kPatternWidth = 64;
constexpr int32_t kPatternHeight = 48;

enum ServerMessage : uint8_t {
    FramebufferUpdate = 0,
    ServerCutText = 3,
    Backlight = 252,
    Warmth = 253,
};

constexpr int32_t kRaw = 0;
constexpr int32_t kDesktopSize = -223;

class ServerBroadcast : public testing::Test
{
protected:
    ServerBroadcast() { settings.session.clipboardSync = true; }

    // The platform's own services, its capture plug-in serving the test pattern while
    // patternOn holds and none otherwise.
    ServerPlatform patternPlatform()
    {
        ServerPlatform platform = platformServices(Clock::steady());
        platform.createCapture = [this](const SharedCaptureTarget& target) {
            return createCapturePlugin({.testPattern = patternOn.load(),
                                        .testPatternWidth = kPatternWidth,
                                        .testPatternHeight = kPatternHeight},
                                       target, Clock::steady());
        };
        return platform;
    }

    ~ServerBroadcast() override
    {
        clients.clear();
        server.reset();
    }

    void startServer() { startServer(patternPlatform()); }

    void startServer(ServerPlatform platform)
    {
        server = std::make_unique<Server>(std::move(platform), settings, lanes,
                                          Server::kDefaultPort, pauseClock);
        listener = new MemoryLinkListener;
        server->addListener(listener);
        ASSERT_TRUE(server->start());
    }

    // A client through its setup, whose first update the server is answering.
    MemoryClient& connectClient()
    {
        auto client = std::make_unique<MemoryClient>(listener->connectClient(),
                                                     settings.session.productProtocol);
        EXPECT_TRUE(client->greet());
        client->setEncodings({kRaw, kDesktopSize});
        client->requestUpdate(false);
        clients.push_back(std::move(client));
        return *clients.back();
    }

    // Returns once every session has run a task posted now, so that whatever each session
    // was handling when this was called has been handled.
    void waitForEverySessionTurn()
    {
        auto turns = std::make_shared<std::atomic<int>>(0);
        const int expected = server->sessionCount();
        server->forEachSession([turns](IProtocol*) { turns->fetch_add(1); });
        EXPECT_TRUE(waitUntil([&] { return turns->load() == expected; }, kPatienceMs));
    }

    std::atomic<bool> patternOn{true};
    ServerSettings settings; // until startServer
    LaneServer lanes{Clock::steady()};
    PassingPausesClock pauseClock; // the server's
    std::unique_ptr<Server> server;
    MemoryLinkListener* listener = nullptr; // the server's
    std::vector<std::unique_ptr<MemoryClient>> clients;
};

// The next message that is not a framebuffer update of pixels only.
std::optional<MemoryClient::Message> nextNotice(MemoryClient& client)
{
    for (;;) {
        std::optional<MemoryClient::Message> message = client.next();
        if (!message || message->type != FramebufferUpdate)
            return message;
        for (const MemoryClient::Rectangle& rectangle : message->rectangles)
            if (rectangle.encoding == kDesktopSize)
                return message;
    }
}

// The size announced by the next resolution change, or -1 x -1 when none came.
std::pair<int, int> nextResolution(MemoryClient& client)
{
    for (;;) {
        std::optional<MemoryClient::Message> message = client.nextOfType(FramebufferUpdate);
        if (!message)
            return {-1, -1};
        for (const MemoryClient::Rectangle& rectangle : message->rectangles)
            if (rectangle.encoding == kDesktopSize)
                return {rectangle.width, rectangle.height};
    }
}

TEST_F(ServerBroadcast, ForEachSessionRunsOnEverySessionsOwnThread)
{
    startServer();
    connectClient();
    connectClient();
    ASSERT_EQ(server->sessionCount(), 2);

    std::mutex mutex;
    std::set<IProtocol*> protocols;
    std::set<std::thread::id> threads;
    server->forEachSession([&](IProtocol* protocol) {
        std::lock_guard lock(mutex);
        protocols.insert(protocol);
        threads.insert(std::this_thread::get_id());
    });
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return protocols.size() == 2;
        },
        kPatienceMs));
    std::lock_guard lock(mutex);
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(ServerBroadcast, BacklightAndWarmthReachEveryProductClient)
{
    settings.session.productProtocol = true;
    startServer();
    MemoryClient& first = connectClient();
    MemoryClient& second = connectClient();

    server->sendBacklight(40);
    server->sendWarmth(70);

    for (MemoryClient* client : {&first, &second}) {
        const std::optional<MemoryClient::Message> backlight = client->nextOfType(Backlight);
        ASSERT_TRUE(backlight);
        EXPECT_EQ(backlight->level, 40);
        const std::optional<MemoryClient::Message> warmth = client->nextOfType(Warmth);
        ASSERT_TRUE(warmth);
        EXPECT_EQ(warmth->level, 70);
    }
}

// A plain RFB client does not know messages 252 and 253, so none is posted to it: the next
// thing after them that it hears of is the clipboard text posted later.
TEST_F(ServerBroadcast, BacklightAndWarmthAreNotSentToPlainClients)
{
    startServer();
    MemoryClient& client = connectClient();

    server->sendBacklight(40);
    server->sendWarmth(70);
    server->sendClip(QStringLiteral("marker"));

    const std::optional<MemoryClient::Message> notice = nextNotice(client);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, ServerCutText);
    EXPECT_EQ(notice->text, "marker");
}

TEST_F(ServerBroadcast, ResolutionReachesEveryClient)
{
    startServer();
    MemoryClient& first = connectClient();
    MemoryClient& second = connectClient();

    server->sendResolution(1000, 700);

    EXPECT_EQ(nextResolution(first), std::make_pair(1000, 700));
    EXPECT_EQ(nextResolution(second), std::make_pair(1000, 700));
}

// The test pattern as a plug-in whose transmitted size changes when the test says so.
class ResizingPattern final : public TestPatternCapture
{
public:
    ResizingPattern() : TestPatternCapture(kPatternWidth, kPatternHeight, Clock::steady()) {}

    using SysCapture::raiseSizeChange;
};

ServerPlatform resizingPlatform()
{
    ServerPlatform platform = platformServices(Clock::steady());
    platform.createCapture = [](const SharedCaptureTarget&) {
        return std::make_unique<ResizingPattern>();
    };
    return platform;
}

// The capture plugin says its size changed, and the server's next poll hears of it.
void raiseSizeChanged(Server& server)
{
    CaptureLock capture(server.pump());
    ASSERT_NE(capture.capture(), nullptr);
    static_cast<ResizingPattern*>(capture.capture())->raiseSizeChange();
}

// Taking the change clears it; the poll should have taken it already.
bool sizeChangedRaised(Server& server)
{
    CaptureLock capture(server.pump());
    return capture.capture()->takeSizeChange();
}

TEST_F(ServerBroadcast, SizePollAnnouncesTheNewCaptureSize)
{
    startServer(resizingPlatform());
    MemoryClient& client = connectClient();

    raiseSizeChanged(*server);
    server->onUpdate();

    EXPECT_EQ(nextResolution(client), std::make_pair(kPatternWidth, kPatternHeight));
    EXPECT_FALSE(sizeChangedRaised(*server));
}

// The forced output size does not change with the desktop's: the poll only clears the flag.
TEST_F(ServerBroadcast, SizePollAnnouncesNothingWhileTheOutputSizeIsForced)
{
    settings.outputSize = {1584, 1184};
    startServer(resizingPlatform());
    MemoryClient& client = connectClient();

    raiseSizeChanged(*server);
    server->onUpdate();
    server->sendClip(QStringLiteral("marker"));

    const std::optional<MemoryClient::Message> notice = nextNotice(client);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, ServerCutText);
    EXPECT_FALSE(sizeChangedRaised(*server));
}

TEST_F(ServerBroadcast, CaptureResizeIsAnnouncedToTheClients)
{
    startServer();
    MemoryClient& client = connectClient();

    LogCapture console;
    server->setCaptureResize(1024, 768);
    const std::string out = console.output();

    EXPECT_NE(out.find("setCaptureResize: 1024x768\n"), std::string::npos) << out;
    EXPECT_EQ(nextResolution(client), std::make_pair(1024, 768));
}

TEST_F(ServerBroadcast, CaptureResizeWithoutCaptureSaysSo)
{
    Server idle(platformServices(Clock::steady()), ServerSettings{}, lanes, Server::kDefaultPort,
                Clock::steady());
    LogCapture console;
    idle.setCaptureResize(1024, 768);
    EXPECT_EQ(console.errors(), "setCaptureResize: no capture instance\n");
    EXPECT_EQ(idle.forcedOutputSize(), (CaptureSize{1024, 768})) << "the next plugin takes it";
}

// Three clients have connected over time; the text one of them copies is set on the PC's
// clipboard once, and neither comes back to it nor goes to the others. Text copied on the PC
// reaches every client.
TEST_F(ServerBroadcast, ClipboardTextTravelsBothWays)
{
    startServer();
    connectClient().close();
    ASSERT_TRUE(serveUntil([&] { return server->sessionCount() == 0; }));
    MemoryClient& second = connectClient();
    MemoryClient& third = connectClient();
    const DWORD before = GetClipboardSequenceNumber();

    third.cutText("from the tablet");
    ASSERT_TRUE(waitUntil([&] { return sim::clipboardText() == u"from the tablet"; }, kPatienceMs));
    waitForEverySessionTurn();
    // One write: the clipboard emptied, then its text set.
    EXPECT_EQ(GetClipboardSequenceNumber(), before + 2);

    ASSERT_TRUE(sim::copyText(u"from the PC"));
    for (MemoryClient* client : {&second, &third}) {
        std::optional<MemoryClient::Message> text;
        ASSERT_TRUE(serveUntil([&] {
            text = client->nextOfType(ServerCutText, 0);
            return text.has_value();
        }));
        EXPECT_EQ(text->text, "from the PC");
    }
}

TEST_F(ServerBroadcast, ClipboardIsLeftAloneWithoutSynchronisation)
{
    settings.session.clipboardSync = false;
    startServer();
    MemoryClient& client = connectClient();
    const DWORD before = GetClipboardSequenceNumber();

    client.cutText("from the tablet");
    waitForEverySessionTurn();
    EXPECT_EQ(GetClipboardSequenceNumber(), before);
}

TEST_F(ServerBroadcast, DebugBeamGoesToTheTrayInsteadOfTheClipboard)
{
    startServer();
    MemoryClient& client = connectClient();
    const DWORD before = GetClipboardSequenceNumber();
    std::mutex mutex;
    QString beam;
    QObject::connect(
        server.get(), &Server::clientDebugBeamReceived, server.get(),
        [&](const QString& content) {
            std::lock_guard lock(mutex);
            beam = content;
        },
        Qt::DirectConnection);

    client.cutText("VonariClientBEAMhello");
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !beam.isEmpty();
        },
        kPatienceMs));
    std::lock_guard lock(mutex);
    EXPECT_EQ(beam, QStringLiteral("hello\nSERVER v26.8.14"));
    EXPECT_EQ(GetClipboardSequenceNumber(), before);
}

// A capture rebuild pauses for the display to settle, and one that failed leaves the server
// without a plugin; its watchdog builds one on a later turn and announces the size it brought.
// The test plays the watchdog's timer.
TEST_F(ServerBroadcast, CaptureWatchdogRebuildsAMissingCapture)
{
    startServer();
    MemoryClient& client = connectClient();
    // The session has printed its setup by its first update, so those lines stay out of the
    // captured output.
    ASSERT_TRUE(client.nextOfType(FramebufferUpdate));

    patternOn = false; // no plugin can be built for now
    LogCapture console;
    // The rebuild pauses this thread on the server's clock, which lets the pause pass.
    server->restartCapture();
    server->onCheckRestart();
    std::string out = console.output();
    std::string err = console.errors();
    EXPECT_EQ(pauseClock.pauses(),
              std::vector<std::chrono::nanoseconds>{CaptureWatchdog::kRestartPause});
    EXPECT_THAT(out, testing::HasSubstr("restarting capture for display switch...\n"));
    EXPECT_THAT(err, testing::HasSubstr("failed to restart capture - will retry on the next "
                                        "tick\n"));
    EXPECT_THAT(err, testing::EndsWith("cannot create capture plugin - will try again\n"));
    EXPECT_FALSE(server->pump().hasPlugin());

    patternOn = true;
    LogCapture rebuilt;
    server->onCheckRestart();
    out = rebuilt.output();
    ASSERT_TRUE(server->pump().hasPlugin());
    // The session hears of the new size on its own thread, and its line may come anywhere
    // after the watchdog told it.
    const std::string sessionLine = "notified\n";
    if (const size_t at = out.find(sessionLine); at != std::string::npos)
        out.erase(at, sessionLine.size());
    EXPECT_THAT(out, testing::HasSubstr("\ncapture plugin is missing - trying to build one\n"
                                        "creating capture plugin\n"
                                        "loaded test pattern: 64x48\n"
                                        "restarted!\n"
                                        "resolution changed during restart: 0x0 -> 64x48\n\n"));
    EXPECT_EQ(nextResolution(client), std::make_pair(kPatternWidth, kPatternHeight));
}

} // namespace
} // namespace Vonari
