#include "core/Server.h"
#include "core/ServerPlatform.h"
#include "core/TestPatternCapture.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/CursorlessCapture.h"
#include "support/ListenerPort.h"
#include "support/LoopbackSockets.h"
#include "support/SocketCounters.h"
#include "support/SyntheticFrames.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <rfb/rfb.h>
#include <rfb/rfbclient.h>

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Our server and a generic open-source RFB server library in one process, each serving the
// same frames on 127.0.0.1 to the same third-party client with the same pixel format and
// encodings. Each row prints both servers' update rate, bytes per update and server processor
// time per update, and what ours takes as a share of the other's. A plain program rather than
// a benchmark case: the servers are set up once and each row runs once.

namespace Vonari {
namespace {

constexpr int kWaitMs = 10000;
// How long the capture's grab waits for the scene to change, as a screen grabber blocks for
// the next frame.
constexpr int kGrabWaitMs = 5;
// The reference's idle poll; a change wakes it at once through its wake pipe.
constexpr int kReferenceIdleUs = 100000;
constexpr int kFullCount = 60;
constexpr int kQuickCount = 8;

// The moved window: about 5 % of the screen, stepping sideways and back.
constexpr Rect kWindow{200, 200, 460, 560};
constexpr int32_t kWindowStep = 16;
constexpr int32_t kWindowTravel = 40;

Image patternFrame(int32_t width, int32_t height)
{
    TestPatternCapture pattern(width, height);
    Image image;
    if (pattern.start())
        pattern.copyFrame(image);
    return image;
}

Rect windowAt(int step)
{
    const int phase = step % (2 * kWindowTravel);
    const int32_t offset = (phase < kWindowTravel ? phase : 2 * kWindowTravel - phase) * kWindowStep;
    return {kWindow.top, kWindow.left + offset, kWindow.bottom, kWindow.right + offset};
}

// What both servers show: a content frame under a window that moves one step at a time. Each
// server paints its own copy, on its own thread, so that both pay for the same drawing.
class Scene
{
public:
    struct State
    {
        const Image* content = nullptr;
        uint64_t generation = 0;
        int step = 0;

        friend bool operator==(const State&, const State&) = default;
    };

    // Called on every change, after it took effect, from the changing thread.
    void setOnChange(std::function<void()> poke) { onChange = std::move(poke); }

    void show(const Image& content, const Image& window)
    {
        change([&](State& s) {
            s.content = &content;
            ++s.generation;
            s.step = 0;
            windowPixels = &window;
        });
    }
    void moveWindow()
    {
        change([](State& s) { ++s.step; });
    }

    State current() const
    {
        std::lock_guard lock(mutex);
        return state;
    }
    // The current state once it differs from seen, or seen after the time limit.
    State waitChange(const State& seen, int milliseconds) const
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [&] { return !(state == seen); });
        return state;
    }

    // Brings frame from what it showed at shown to now; the area that changed.
    Rect paint(Image& frame, const State& shown, const State& now) const
    {
        const Rect screen{0, 0, now.content->height, now.content->width};
        if (shown.generation != now.generation) {
            frame.copyFrom(now.content);
            frame.copyRect(windowPixels, 0, 0, windowAt(now.step));
            return screen;
        }
        const Rect before = windowAt(shown.step);
        const Rect after = windowAt(now.step);
        frame.copyRect(now.content, before.left, before.top, before);
        frame.copyRect(windowPixels, 0, 0, after);
        return before.united(after);
    }

private:
    template <typename Edit>
    void change(Edit edit)
    {
        {
            std::lock_guard lock(mutex);
            edit(state);
        }
        changed.notify_all();
        if (onChange)
            onChange();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    State state;
    const Image* windowPixels = nullptr;
    std::function<void()> onChange;
};

// Our server's capture: replays the scene, blocking in grab for its next change.
class SceneCapture final : public CursorlessCapture
{
public:
    explicit SceneCapture(const Scene& scene) : scene(scene) {}

    CaptureSize size() const override { return {kFrameWidth, kFrameHeight}; }
    bool copyFrame(Image& image) override
    {
        if (!fresh || frame.isEmpty())
            return false;
        image.copyFrom(&frame);
        fresh = false;
        return true;
    }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        left = top = 0;
        right = kFrameWidth;
        bottom = kFrameHeight;
    }
    Region grab() override
    {
        Region damage;
        const Scene::State now = scene.waitChange(shown, kGrabWaitMs);
        if (now == shown || now.content == nullptr)
            return damage;
        damage.add(scene.paint(frame, shown, now));
        shown = now;
        fresh = true;
        return damage;
    }
    CaptureSize nativeSize() const override { return size(); }

private:
    const Scene& scene;
    Scene::State shown;
    Image frame;
    bool fresh = false;
};

// The reference library's server on 127.0.0.1, served by a thread of its own with a loop of
// rfbProcessEvents, so that its processor time is that one thread's.
class ReferenceServer
{
public:
    explicit ReferenceServer(Scene& scene) : scene(scene)
    {
        if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        int argc = 1;
        char name[] = "reference";
        char* argv[] = {name, nullptr};
        screen = rfbGetScreen(&argc, argv, kFrameWidth, kFrameHeight, 8, 3, 4);
        if (screen == nullptr)
            return;
        // The frame format, blue in the lowest byte.
        screen->serverFormat.redShift = 16;
        screen->serverFormat.greenShift = 8;
        screen->serverFormat.blueShift = 0;
        frameBuffer.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
        screen->frameBuffer = reinterpret_cast<char*>(frameBuffer.data());
        screen->paddedWidthInBytes = int(frameBuffer.stride());
        screen->listenInterface = htonl(INADDR_LOOPBACK);
        screen->port = freePort();
        screen->ipv6port = 0;
        // Its default holds an update back to gather more changes; ours sends at once.
        screen->deferUpdateTime = 0;
        rfbInitServer(screen);
        if (screen->listenSock == RFB_INVALID_SOCKET)
            return;
        // A scene change wakes the loop's select; the loop drains the pipe itself.
        FD_SET(wakePipe[0], &screen->allFds);
        screen->maxFd = std::max(screen->maxFd, wakePipe[0]);
        listening = screen->port;
        thread = std::thread([this] { run(); });
    }

    ~ReferenceServer()
    {
        stopping = true;
        wake();
        if (thread.joinable())
            thread.join();
        if (screen != nullptr) {
            rfbShutdownServer(screen, TRUE);
            rfbScreenCleanup(screen);
        }
        for (int fd : wakePipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    uint16_t port() const { return listening; }
    // The serving thread has begun, and its processor clock is known.
    bool isServing() const { return serving; }
    void wake()
    {
        const char byte = 1;
        if (wakePipe[1] >= 0)
            (void)!::write(wakePipe[1], &byte, 1);
    }
    // The serving thread's processor seconds so far.
    double cpuSeconds() const { return cpuSecondsOf(clock); }

    static double cpuSecondsOf(clockid_t id)
    {
        timespec spent{};
        clock_gettime(id, &spent);
        return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
    }

private:
    static uint16_t freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    void run()
    {
        pthread_getcpuclockid(pthread_self(), &clock);
        serving = true;
        bool changed = false;
        while (!stopping) {
            // Straight after a change, the pending request is answered without waiting.
            rfbProcessEvents(screen, changed ? 0 : kReferenceIdleUs);
            char drained[64];
            while (::read(wakePipe[0], drained, sizeof drained) > 0) {
            }
            changed = applyScene();
        }
    }

    bool applyScene()
    {
        const Scene::State now = scene.current();
        if (now == shown || now.content == nullptr)
            return false;
        const Rect area = scene.paint(frameBuffer, shown, now);
        shown = now;
        rfbMarkRectAsModified(screen, area.left, area.top, area.right, area.bottom);
        return true;
    }

    Scene& scene;
    Scene::State shown;
    Image frameBuffer;
    rfbScreenInfoPtr screen = nullptr;
    int wakePipe[2] = {-1, -1};
    uint16_t listening = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    std::thread thread;
};

void quiet(const char*, ...) {}

// The client's pixel format as libvncclient takes it.
struct Format
{
    const char* name;
    int bitsPerPixel;
    int redMax, greenMax, blueMax;
    int redShift, greenShift, blueShift;
};

constexpr Format kFormats[] = {
    {"32bpp", 32, 255, 255, 255, 16, 8, 0},
    {"16bpp565", 16, 31, 63, 31, 11, 5, 0},
};

struct Encoding
{
    const char* name;
    const char* list; // libvncclient's encodings string
    bool raw;
};

// One line per encoding: the rows run each with every format and content.
constexpr Encoding kEncodings[] = {
    {"Raw(0)", "raw", true},
    {"CoRRE(4)", "corre", false},
    {"Hextile(5)", "hextile", false},
    {"Zlib(6)", "zlib", false},
    {"ZRLE(16)", "zrle", false},
};

enum class Pull { Full, Incremental };

struct Content
{
    const char* name;
    Image (*make)(int32_t, int32_t);
    Pull pull;
};

constexpr Content kContents[] = {
    {"pattern", patternFrame, Pull::Full},
    {"ui", busyFrame, Pull::Full},
    {"photo", photoFrame, Pull::Full},
    {"window-moves", busyFrame, Pull::Incremental},
};

struct Figures
{
    bool ok = false;
    int updates = 0;
    double seconds = 0;
    int64_t bytes = 0;
    double serverCpu = 0;

    double perSecond() const { return updates / seconds; }
    double bytesPerUpdate() const { return double(bytes) / updates; }
    double cpuMsPerUpdate() const { return serverCpu * 1e3 / updates; }
};

// Whose processor time counts as the server's while a client pulls from it.
using ServerCpu = std::function<double(double clientCpu)>;

char clientTag;

// One libvncclient connection, run on the calling thread; every wait bounded.
class ReferenceClient
{
public:
    ReferenceClient(uint16_t port, const Format& format, const Encoding& encoding)
    {
        client = rfbGetClient(8, 3, 4);
        if (client == nullptr)
            return;
        client->format.bitsPerPixel = format.bitsPerPixel;
        client->format.depth = format.bitsPerPixel == 32 ? 24 : 16;
        client->format.redMax = uint16_t(format.redMax);
        client->format.greenMax = uint16_t(format.greenMax);
        client->format.blueMax = uint16_t(format.blueMax);
        client->format.redShift = uint8_t(format.redShift);
        client->format.greenShift = uint8_t(format.greenShift);
        client->format.blueShift = uint8_t(format.blueShift);
        std::free(client->serverHost);
        client->serverHost = strdup("127.0.0.1");
        client->serverPort = port;
        client->appData.encodingsString = encoding.list;
        client->appData.useRemoteCursor = FALSE;
        client->connectTimeout = kWaitMs / 1000;
        client->readTimeout = kWaitMs / 1000;
        rfbClientSetClientData(client, &clientTag, this);
        client->GotFrameBufferUpdate = [](rfbClient* c, int, int, int w, int h) {
            static_cast<ReferenceClient*>(rfbClientGetClientData(c, &clientTag))->covered +=
                int64_t(w) * h;
        };
        client->FinishedFrameBufferUpdate = [](rfbClient* c) {
            auto* self = static_cast<ReferenceClient*>(rfbClientGetClientData(c, &clientTag));
            self->finishedCovered = self->covered;
        };
        // On failure the library frees the client itself.
        if (!rfbInitClient(client, nullptr, nullptr))
            client = nullptr;
    }

    ~ReferenceClient()
    {
        if (client == nullptr)
            return;
        std::free(client->frameBuffer);
        client->frameBuffer = nullptr;
        rfbClientCleanup(client);
    }

    ReferenceClient(const ReferenceClient&) = delete;
    ReferenceClient& operator=(const ReferenceClient&) = delete;

    // Handles server messages until updates that came whole have covered that many pixels.
    // Counting pixels rather than updates keeps a server's empty or split updates from
    // passing for the one asked for.
    bool awaitUpdate(int64_t pixels)
    {
        const int64_t wanted = finishedCovered + pixels;
        const auto deadline = BenchClock::now() + std::chrono::milliseconds(kWaitMs);
        while (finishedCovered < wanted) {
            if (BenchClock::now() >= deadline || WaitForMessage(client, kWaitMs * 1000) <= 0
                || !HandleRFBServerMessage(client))
                return false;
        }
        return true;
    }

    // The first update, asked for by the handshake, then count pulls as given.
    Figures pull(Pull how, int count, Scene& scene, const ServerCpu& serverCpu)
    {
        Figures figures;
        if (client == nullptr)
            return figures;
        const int64_t screen = int64_t(client->width) * client->height;
        if (!awaitUpdate(screen))
            return figures;
        const auto start = BenchClock::now();
        const int64_t bytesBefore = bytesReceived(client->sock);
        const double clientBefore = ReferenceServer::cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID);
        const double serverBefore = serverCpu(0);
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            if (how == Pull::Full)
                ok = SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height,
                                                  FALSE);
            else
                scene.moveWindow();
            ok = ok && awaitUpdate(how == Pull::Full ? screen : 1);
        }
        const double clientCpu =
            ReferenceServer::cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID) - clientBefore;
        figures.serverCpu = serverCpu(clientCpu) - serverBefore;
        figures.seconds = secondsSince(start);
        figures.bytes = bytesReceived(client->sock) - bytesBefore;
        figures.updates = count;
        figures.ok = ok && bytesBefore >= 0;
        return figures;
    }

private:
    rfbClient* client = nullptr;
    int64_t covered = 0;
    int64_t finishedCovered = 0;
};

// Runs the client on a thread of its own while this thread serves Qt's events, which our
// server's listener and timers need; bounded by a time limit over the whole pull.
Figures pullFrom(uint16_t port, const Format& format, const Encoding& encoding,
                 const Content& content, int count, Scene& scene, const ServerCpu& serverCpu)
{
    Figures figures;
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread client([&] {
        {
            ReferenceClient connection(port, format, encoding);
            figures = connection.pull(content.pull, count, scene, serverCpu);
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(kWaitMs * (count + 2), &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    client.join();
    return figures;
}

double processCpuSeconds()
{
    return ReferenceServer::cpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

void printFigures(const char* who, const Figures& f)
{
    if (!f.ok) {
        std::printf("  %-9s failed\n", who);
        return;
    }
    std::printf("  %-9s %8.1f upd/s %12.0f B/upd %8.3f ms cpu/upd\n", who, f.perSecond(),
                f.bytesPerUpdate(), f.cpuMsPerUpdate());
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// The same bytes per update over a plain socket pair: the link's physical limit.
void printPlain(const Figures& ours, int count)
{
    PlainSocketPair plain(int64_t(ours.bytesPerUpdate()));
    const double seconds = plain.push(count);
    if (seconds <= 0) {
        std::puts("  plain     failed");
        return;
    }
    const double rate = count / seconds;
    std::printf("  plain     %8.1f upd/s %12.0f B/upd   ours/plain rate %.2f  target within "
                "2x: %s\n",
                rate, ours.bytesPerUpdate(), ours.perSecond() / rate,
                verdict(ours.perSecond() * 2 >= rate));
}

struct Frames
{
    Image content;
    Image window;
};

int run(int count)
{
    rfbClientLog = quiet;
    rfbClientErr = quiet;
    rfbLog = quiet;
    rfbErr = quiet;

    Scene scene;
    ServerPlatform platform;
    platform.createCapture = [&scene] { return std::make_unique<SceneCapture>(scene); };
    Server ours(std::move(platform), 0);
    auto* listener = new TcpLinkListener;
    ours.addListener(listener);
    if (!ours.start()) {
        std::puts("our server did not start");
        return 1;
    }
    const uint16_t ourPort = listenerPort(*listener);

    ReferenceServer reference(scene);
    scene.setOnChange([&reference] { reference.wake(); });
    const auto refStartDeadline = BenchClock::now() + std::chrono::milliseconds(kWaitMs);
    while (reference.port() != 0 && !reference.isServing() && BenchClock::now() < refStartDeadline)
        std::this_thread::yield();
    if (reference.port() == 0 || !reference.isServing()) {
        std::puts("the reference server did not start");
        ours.stop();
        return 1;
    }

    // Ours: every thread of the process but the client's and the reference's.
    const ServerCpu ourCpu = [&reference](double clientCpu) {
        return processCpuSeconds() - clientCpu - reference.cpuSeconds();
    };
    const ServerCpu referenceCpu = [&reference](double) { return reference.cpuSeconds(); };

    std::printf("%dx%d, %d updates a row; ours on port %u, reference on port %u\n", kFrameWidth,
                kFrameHeight, count, unsigned(ourPort), unsigned(reference.port()));
    std::puts("targets: ours <= reference in cpu/upd and B/upd; Raw within 2x of the plain "
              "socket's rate");
    for (const Content& content : kContents) {
        Frames frames{content.make(kFrameWidth, kFrameHeight), Image()};
        frames.window.allocate(kWindow.width(), kWindow.height(), kFrameFormat);
        const Image ui = busyFrame(kFrameWidth, kFrameHeight);
        frames.window.copyRect(&ui, kFrameWidth - kWindow.width(), 0,
                               {0, 0, kWindow.height(), kWindow.width()});
        scene.show(frames.content, frames.window);
        for (const Encoding& encoding : kEncodings) {
            for (const Format& format : kFormats) {
                std::printf("%s %s %s (%s)\n", encoding.name, format.name, content.name,
                            content.pull == Pull::Full ? "full" : "incremental");
                const Figures mine =
                    pullFrom(ourPort, format, encoding, content, count, scene, ourCpu);
                const Figures theirs = pullFrom(reference.port(), format, encoding, content,
                                                count, scene, referenceCpu);
                printFigures("ours", mine);
                printFigures("reference", theirs);
                if (mine.ok && theirs.ok) {
                    std::printf("  ours/ref  %8.2f rate  %12.2f bytes %8.2f cpu   cpu target: %s"
                                "  bytes target: %s\n",
                                mine.perSecond() / theirs.perSecond(),
                                mine.bytesPerUpdate() / theirs.bytesPerUpdate(),
                                mine.cpuMsPerUpdate() / theirs.cpuMsPerUpdate(),
                                verdict(mine.serverCpu <= theirs.serverCpu),
                                verdict(mine.bytesPerUpdate() <= theirs.bytesPerUpdate()));
                }
                if (encoding.raw && mine.ok)
                    printPlain(mine, count);
                std::fflush(stdout);
            }
        }
    }
    scene.setOnChange({});
    ours.stop();
    return 0;
}

} // namespace
} // namespace Vonari

int main(int argc, char** argv)
{
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        std::fputs("usage: ReferenceCompareBench [--quick]\n", stderr);
        return 2;
    }
    // Our server's listener and timers want an application object.
    Vonari::ensureApplication();
    return Vonari::run(quick ? Vonari::kQuickCount : Vonari::kFullCount);
}
