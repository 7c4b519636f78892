#include "support/CursorlessCapture.h"
#include "support/LogCapture.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"
#include "support/PassingPausesClock.h"
#include "support/RecordingInput.h"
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

#include <algorithm>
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

// The test pattern as a plug-in whose transmitted size changes when the test says so, and
// which takes a forced output size as the Windows capture does.
class ResizingPattern final : public TestPatternCapture
{
public:
    ResizingPattern() : TestPatternCapture(kPatternWidth, kPatternHeight, Clock::steady()) {}

    bool setResize(int32_t width, int32_t height) override
    {
        forceOutputSize({width, height});
        return true;
    }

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
    startServer(resizingPlatform());
    MemoryClient& client = connectClient();

    LogCapture console;
    server->setCaptureResize(1024, 768);
    const std::string out = console.output();

    EXPECT_NE(out.find("setCaptureResize: 1024x768\n"), std::string::npos) << out;
    EXPECT_EQ(nextResolution(client), std::make_pair(1024, 768));
}

// The test pattern keeps its own size: the clients are told of no other, and the forced size
// stays what it was.
TEST_F(ServerBroadcast, ACaptureResizeTheCaptureRefusesIsNotAnnounced)
{
    startServer();
    MemoryClient& client = connectClient();

    LogCapture console;
    server->setCaptureResize(1024, 768);
    EXPECT_EQ(console.errors(), "setCaptureResize: the capture keeps its own size\n");
    EXPECT_EQ(server->forcedOutputSize(), CaptureSize{});
    server->sendClip(QStringLiteral("marker"));

    const std::optional<MemoryClient::Message> notice = nextNotice(client);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, ServerCutText);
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

// The tray's resize of a running server's capture, as a client sees it: no rectangle beyond
// the framebuffer the client was last given, whether the capture takes the new size or keeps
// its own, and pointer positions mapped from that framebuffer onto the desktop.

constexpr CaptureSize kDesktop{128, 96};
constexpr CaptureSize kHalf{64, 48};

// A capture of a 128 x 96 desktop, every frame damaged whole. It takes a forced output size or
// refuses it, as told; a size it takes is its size at once, while its frames keep the size
// they had until the test lets the new one through, as a reduction to a new size lags behind
// the request.
class ResizableCapture final : public CursorlessCapture
{
public:
    explicit ResizableCapture(bool takesResize) : takes(takesResize) {}

    // Test thread: the frames from the next grab on have the output size.
    void framesFollow()
    {
        std::lock_guard lock(mutex);
        following = true;
    }

    CaptureSize size() const override
    {
        std::lock_guard lock(mutex);
        return output;
    }
    bool setResize(int32_t width, int32_t height) override
    {
        if (!takes)
            return false;
        std::lock_guard lock(mutex);
        output = {width, height};
        return true;
    }
    Region grab() override
    {
        std::lock_guard lock(mutex);
        if (following)
            frame = output;
        Region damage;
        damage.add({0, 0, frame.height, frame.width});
        return damage;
    }
    bool copyFrame(Image& image) override
    {
        std::lock_guard lock(mutex);
        if (image.width != frame.width || image.height != frame.height)
            image.allocate(frame.width, frame.height, kFrameFormat);
        return true;
    }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        left = top = 0;
        right = kDesktop.width;
        bottom = kDesktop.height;
    }
    CaptureSize nativeSize() const override { return kDesktop; }

private:
    const bool takes;
    mutable std::mutex mutex;
    CaptureSize output = kDesktop;
    CaptureSize frame = kDesktop;
    bool following = false;
};

class CaptureResize : public testing::TestWithParam<bool>
{
protected:
    ~CaptureResize() override
    {
        client.reset();
        server.reset();
    }

    // A server on a capture that takes resizes or not, with a client through its setup that
    // asked for its first update; the forced size is the command line's.
    void start(bool takesResize, CaptureSize forced = {})
    {
        ServerPlatform platform = platformServices(Clock::steady());
        platform.createCapture = [this, takesResize](const SharedCaptureTarget&) {
            auto made = std::make_unique<ResizableCapture>(takesResize);
            capture = made.get();
            return std::unique_ptr<SysCapture>(std::move(made));
        };
        platform.createInput = [this] {
            return std::make_unique<RecordingInput>(injected, &injectedMutex);
        };
        ServerSettings settings;
        settings.outputSize = forced;
        server = std::make_unique<Server>(std::move(platform), settings, lanes,
                                          Server::kDefaultPort, pauses);
        auto* listener = new MemoryLinkListener;
        server->addListener(listener);
        ASSERT_TRUE(server->start());
        client = std::make_unique<MemoryClient>(listener->connectClient());
        ASSERT_TRUE(client->greet());
        client->setEncodings({kRaw, kDesktopSize});
        client->requestUpdate(false);
    }

    // Reads updates until count of them carried pixels, asking for the next after each; every
    // rectangle must lie inside the framebuffer the client holds when it arrives.
    testing::AssertionResult pixelsWithinTheFramebuffer(int count)
    {
        for (int pixelUpdates = 0; pixelUpdates < count;) {
            const std::optional<MemoryClient::Message> update =
                client->nextOfType(FramebufferUpdate);
            if (!update)
                return testing::AssertionFailure() << "no update came";
            for (const MemoryClient::Rectangle& rect : update->rectangles) {
                if (rect.encoding != kRaw)
                    continue;
                if (rect.x + rect.width > client->width()
                    || rect.y + rect.height > client->height())
                    return testing::AssertionFailure()
                        << rect.width << "x" << rect.height << " at " << rect.x << ", "
                        << rect.y << " in a framebuffer of " << client->width() << "x"
                        << client->height();
            }
            if (std::any_of(update->rectangles.begin(), update->rectangles.end(),
                            [](const auto& rect) { return rect.encoding == kRaw; }))
                ++pixelUpdates;
            client->requestUpdate(true);
        }
        return testing::AssertionSuccess();
    }

    // Where a click of the client's at (x, y) lands on the desktop.
    std::string pressAt(uint16_t x, uint16_t y)
    {
        {
            std::lock_guard lock(injectedMutex);
            injected.clear();
        }
        client->pointer(x, y, 1);
        client->pointer(x, y, 0);
        std::string press;
        waitUntil(
            [&] {
                std::lock_guard lock(injectedMutex);
                const auto found = std::find_if(injected.begin(), injected.end(),
                                                [](const std::string& line) {
                                                    return line.starts_with("button 0 down");
                                                });
                if (found != injected.end())
                    press = *found;
                return !press.empty();
            },
            kPatienceMs);
        return press;
    }

    LaneServer lanes{Clock::steady()};
    PassingPausesClock pauses; // the server's
    std::mutex injectedMutex;
    std::vector<std::string> injected;
    std::unique_ptr<Server> server;
    std::unique_ptr<MemoryClient> client;
    ResizableCapture* capture = nullptr; // the pump's
};

// The capture keeps its size: the client is told of no other, and its pointer maps onto the
// desktop one to one. Then a capture that takes the half size: the client hears of it and
// gets nothing beyond it while the frames still have the old size, nor after; its pointer is
// then doubled onto the desktop.
TEST_P(CaptureResize, EveryRectangleLiesInTheAnnouncedSizeAndThePointerMapsFromIt)
{
    const bool takes = GetParam();
    start(takes);
    ASSERT_EQ(client->width(), kDesktop.width);
    ASSERT_TRUE(pixelsWithinTheFramebuffer(2));

    LogCapture console;
    server->setCaptureResize(kHalf.width, kHalf.height);
    ASSERT_TRUE(pixelsWithinTheFramebuffer(1));
    // A request the client had sent before it heard of the new size, which reaches the server
    // after the news left it.
    client->requestUpdate(false, uint16_t(kDesktop.width), uint16_t(kDesktop.height));
    ASSERT_TRUE(pixelsWithinTheFramebuffer(4));
    const CaptureSize expected = takes ? kHalf : kDesktop;
    EXPECT_EQ(client->width(), expected.width);
    EXPECT_EQ(client->height(), expected.height);
    EXPECT_EQ(console.errors(), takes ? "" : "setCaptureResize: the capture keeps its own size\n");
    EXPECT_EQ(pressAt(60, 40), takes ? "button 0 down 120 80 1" : "button 0 down 60 40 1");

    capture->framesFollow();
    EXPECT_TRUE(pixelsWithinTheFramebuffer(4));
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureResize, testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "TakesTheSize" : "KeepsItsSize");
                         });

// A forced size from the command line that the capture never took: ServerInit gives the
// capture's own size, and the pointer maps from that, not from the size the capture ignored.
TEST_F(CaptureResize, ACommandLineSizeTheCaptureIgnoresLeavesThePointerOnTheAnnouncedSize)
{
    start(false, kHalf);
    ASSERT_EQ(client->width(), kDesktop.width);
    ASSERT_EQ(client->height(), kDesktop.height);
    EXPECT_EQ(pressAt(100, 80), "button 0 down 100 80 1");
}

} // namespace
} // namespace Vonari
