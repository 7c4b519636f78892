#include "core/FramePump.h"
#include "core/Server.h"
#include "core/ServerPlatform.h"
#include "core/ServerSettings.h"
#include "core/TestPatternCapture.h"
#include "encoders/HextileEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/ZRLEEncoder.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "support/BareDeflate.h"
#include "support/BareJpegCompressor.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/CursorlessCapture.h"
#include "support/DiscardingBuffer.h"
#include "support/JpegCoding.h"
#include "support/JpegDecoder.h"
#include "support/ListenerPort.h"
#include "support/RecordingBuffer.h"
#include "support/LoopbackSockets.h"
#include "support/RfbWireClient.h"
#include "support/SocketCounters.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/XvncServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <rfb/rfb.h>
#include <rfb/rfbclient.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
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
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Our server and a generic open-source RFB server library in one process, each serving the
// same frames on 127.0.0.1 to the same third-party client with the same pixel format and
// encodings. Each row prints both servers' update rate, bytes per update and server processor
// time per update, and what ours takes as a share of the other's. A plain program rather than
// a benchmark case: the servers are set up once and each row runs once.
// The third-party client cannot read our JPEG encoding (21), so the JPEG rows pull ours through
// a reader of our own and set it against the other library's Tight with JPEG at the same
// quality; they add what each client ends up showing, as its PSNR against the source frame.
// The TrellJPG rows do the same with our adaptive engine on encoding 21, and time full updates
// pulled by clients that decode none of the JPEG, so that each server's wall time stands alone.
// Rows of the encoders with a library or tile coder of their own add that work's floor: the
// bare library call, or our tile coding called straight on the frame, timed on this thread
// over the rectangles our server sent for the row, with the frames it sent them from.

namespace Vonari {
namespace {

constexpr int kWaitMs = 10000;
// How long the capture's grab waits for the scene to change, as a screen grabber blocks for
// the next frame.
constexpr int kGrabWaitMs = 5;
// The reference's idle poll; a change wakes it at once through its wake pipe.
constexpr int kReferenceIdleUs = 100000;
// How many timed turns a row takes of each server: count, or under --quick fewer once ours has
// spent the budget on at least `least`, as the deflating and the finest JPEG rows take a tenth
// to half a second a turn; the other server then takes as many as ours took, so both figures
// are over the same work. A quick run also leaves out the lines that price a fixed setting
// where no goal reads them (Zlib's level, ZRLE's deflate share).
struct Turns
{
    int count;
    BenchClock::duration budget;
    int least;
    bool pricesEverySetting;
};

constexpr Turns kFullTurns{60, BenchClock::duration::max(), 60, true};
constexpr Turns kQuickTurns{5, std::chrono::milliseconds(150), 2, false};

// Which rows run: all, or those whose title holds the text given, so that one row can be
// profiled alone.
struct RowFilter
{
    const char* text = nullptr;

    bool wants(const char* title) const { return text == nullptr || std::strstr(title, text); }
    bool wants(const std::string& title) const { return wants(title.c_str()); }
};

// The moved window: about 5 % of the screen, stepping sideways and back.
constexpr Rect kWindow{200, 200, 460, 560};
constexpr int32_t kWindowStep = 16;
constexpr int32_t kWindowTravel = 40;

Image patternFrame(int32_t width, int32_t height)
{
    TestPatternCapture pattern(width, height, Clock::steady());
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
    // What a client should show now.
    Image picture() const
    {
        Image frame;
        paint(frame, State{}, current());
        return frame;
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
    bool copyStale(const Region& stale, Image& image) override
    {
        if (!fresh || frame.isEmpty())
            return false;
        image.refreshFrom(&frame, stale);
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
    // The zlib level the reference deflates its last client's Zlib rectangles at, as that
    // client's messages left it; -1 before it served one.
    int zlibLevel() const { return servedZlibLevel; }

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
        // Named, as are the pull threads, so that a profile by thread tells the bench's apart.
        pthread_setname_np(pthread_self(), "reference");
        pthread_getcpuclockid(pthread_self(), &clock);
        serving = true;
        bool changed = false;
        while (!stopping) {
            // Straight after a change, the pending request is answered without waiting.
            rfbProcessEvents(screen, changed ? 0 : kReferenceIdleUs);
            if (screen->clientHead != nullptr)
                servedZlibLevel = int(screen->clientHead->zlibCompressLevel);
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
    std::atomic<int> servedZlibLevel{-1};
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
    PixelFormat pixels; // the same, as our encoders take it
};

constexpr Format kFormats[] = {
    {"32bpp", 32, 255, 255, 255, 16, 8, 0, kFrameFormat},
    {"16bpp565", 16, 31, 63, 31, 11, 5, 0, kRgb565},
};

// The work a row's floor times: a library call alone, or our own tile coding alone.
enum class Floor { None, Deflate, Hextile, Zrle, Jpeg };

// What the floor goals ask of ours/floor in processor time: at most this much; none where 0.
constexpr double kNoFloorGoal = 0;
constexpr double kFullFloorGoal = 1.3;
constexpr double kIncrementalFloorGoal = 1.5;

struct Encoding
{
    const char* name;
    const char* list; // libvncclient's encodings string
    bool raw;
    Floor floor;
    double fullFloorGoal; // for full updates; incremental ones all have the same
};

// One line per encoding: the rows run each with every format and content.
constexpr Encoding kEncodings[] = {
    {"Raw(0)", "raw", true, Floor::None, kNoFloorGoal},
    {"CoRRE(4)", "corre", false, Floor::None, kNoFloorGoal},
    {"Hextile(5)", "hextile", false, Floor::Hextile, kNoFloorGoal},
    {"Zlib(6)", "zlib", false, Floor::Deflate, kFullFloorGoal},
    {"ZRLE(16)", "zrle", false, Floor::Zrle, kFullFloorGoal},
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

const char* pullName(Pull how)
{
    return how == Pull::Full ? "full" : "incremental";
}

// One rectangle a server sent while a row was timed, the pull's turn it answered (counted from
// 0), and for JPEG how its stream was coded.
struct SentRect
{
    Rect rect;
    int turn = 0;
    JpegCoding coding;
};

struct Figures
{
    bool ok = false;
    int updates = 0;
    double seconds = 0;
    int64_t bytes = 0;
    double serverCpu = 0;
    double psnr = 0; // measured only where the picture is judged
    Scene::State start; // what the scene showed before the first turn
    std::vector<SentRect> sent;
    BenchClock::time_point timedFrom; // when the timed turns began

    double perSecond() const { return updates / seconds; }
    double bytesPerUpdate() const { return double(bytes) / updates; }
    double cpuMsPerUpdate() const { return serverCpu * 1e3 / updates; }
    double wallMsPerUpdate() const { return seconds * 1e3 / updates; }
};

// Whose processor time counts as the server's while a client pulls from it.
using ServerCpu = std::function<double(double clientCpu)>;

// What a client shows, as R, G, B samples of the whole screen.
class ShownScreen
{
public:
    ShownScreen(int32_t width, int32_t height)
    {
        screen.ok = true;
        screen.width = width;
        screen.height = height;
        screen.components = 3;
        screen.samples.resize(size_t(width) * size_t(height) * 3);
    }

    // A decoded rectangle that does not fit, or is not in colour, spoils the picture.
    void paint(const Rect& rect, const DecodedJpeg& decoded)
    {
        const Rect screenRect{0, 0, screen.height, screen.width};
        screen.ok = screen.ok && decoded.ok && decoded.components == 3
                 && decoded.width == rect.width() && decoded.height == rect.height()
                 && screenRect.contains(rect);
        if (!screen.ok)
            return;
        const size_t rowBytes = size_t(rect.width()) * 3;
        for (int32_t y = 0; y < rect.height(); ++y)
            std::memcpy(sampleAt(rect.left, rect.top + y), decoded.samples.data() + rowBytes * y,
                        rowBytes);
    }

    // The whole screen from frame-format pixels.
    void copyFrom(const uint8_t* pixels, size_t stride)
    {
        for (int32_t y = 0; y < screen.height; ++y) {
            const uint8_t* p = pixels + stride * size_t(y);
            uint8_t* out = sampleAt(0, y);
            for (int32_t x = 0; x < screen.width; ++x, p += 4, out += 3) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
        }
    }

    double psnr(const Image& source) const
    {
        return jpegPsnr(screen, source, {0, 0, screen.height, screen.width});
    }

private:
    uint8_t* sampleAt(int32_t x, int32_t y)
    {
        return screen.samples.data() + (size_t(y) * size_t(screen.width) + size_t(x)) * 3;
    }

    DecodedJpeg screen;
};

// A client the rows pull updates through, run on the calling thread; every wait bounded.
class PullingClient
{
public:
    virtual ~PullingClient() = default;

    virtual bool isConnected() const = 0;
    virtual int64_t screenPixels() const = 0;
    virtual int socket() const = 0;
    // Asks for the whole screen, not incrementally.
    virtual bool requestScreen() = 0;
    // Before the scene changes: lets the server send the change.
    virtual bool requestChanges() = 0;
    // Handles server messages until updates that came whole have covered that many pixels.
    // Counting pixels rather than updates keeps a server's empty or split updates from
    // passing for the one asked for.
    virtual bool awaitUpdate(int64_t pixels) = 0;
    // PSNR in dB of what the client shows against the source picture.
    virtual double psnr(const Image& source) = 0;

    // What arrives from now on answers that turn, and is recorded; before the first, nothing is.
    void beginTurn(int turn) { currentTurn = turn; }
    std::vector<SentRect> takeSent() { return std::move(sent); }

protected:
    void record(const Rect& rect, const JpegCoding& coding)
    {
        if (currentTurn >= 0)
            sent.push_back({rect, currentTurn, coding});
    }

private:
    int currentTurn = -1;
    std::vector<SentRect> sent;
};

// How the reference's Tight is asked for JPEG: libvncclient's quality level, or none.
constexpr int kNoJpeg = -1;
// Tight's lightest compression level with JPEG, so that the reference spends the least
// processor time on what it does not send as JPEG.
constexpr int kTightCompressLevel = 1;

// Whether a client decodes the JPEG it reads onto its screen. Leaving it out on both sides
// keeps either client's decoder out of a server's wall time; Tight's other rectangles are still
// inflated, as its zlib streams carry over from one to the next.
enum class JpegDecoding { Paint, Skip };

// A TCP connection to a server on 127.0.0.1, made before the client that speaks over it.
class LoopbackConnection
{
public:
    explicit LoopbackConnection(uint16_t port)
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const int on = 1;
        if (fd >= 0
            && (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0))
            ::close(std::exchange(fd, -1));
    }
    ~LoopbackConnection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // The connected socket, the caller's from now on; -1 when it did not connect.
    int take() { return std::exchange(fd, -1); }

private:
    int fd;
};

// The reference's connections, each opened ahead of the client that takes it. The reference
// library holds each connection it accepts back for 100 ms, in case the client speaks first as
// a WebSocket client would, which an RFB client never does; opened as soon as the reference is
// done with its last client, the next connection spends that wait while the bench does its own
// work, and the reference's thread costs nothing while it waits.
class ReferenceLine
{
public:
    explicit ReferenceLine(uint16_t port)
        : port(port), opened(std::make_unique<LoopbackConnection>(port))
    {
    }

    LoopbackConnection& ahead() { return *opened; }
    // Once the reference has finished with the last client: while it serves one, the wait
    // would hold that one back.
    void openNext() { opened = std::make_unique<LoopbackConnection>(port); }

private:
    uint16_t port;
    std::unique_ptr<LoopbackConnection> opened;
};

char clientTag;

// One libvncclient connection.
class ReferenceClient final : public PullingClient
{
public:
    ReferenceClient(LoopbackConnection& connection, const Format& format, const char* encodings,
                    int jpegLevel, JpegDecoding decoding = JpegDecoding::Paint)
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
        // The library takes a connection made outside it as one it accepted while listening.
        client->listenSpecified = TRUE;
        client->sock = connection.take();
        client->appData.encodingsString = encodings;
        client->appData.useRemoteCursor = FALSE;
        if (jpegLevel != kNoJpeg) {
            client->appData.enableJPEG = TRUE;
            client->appData.qualityLevel = jpegLevel;
            client->appData.compressLevel = kTightCompressLevel;
        }
        // The library hands a JPEG rectangle to this hook instead of decoding it.
        if (decoding == JpegDecoding::Skip)
            client->GotJpeg = [](rfbClient*, const uint8_t*, int, int, int, int, int) -> rfbBool {
                return TRUE;
            };
        client->readTimeout = kWaitMs / 1000;
        rfbClientSetClientData(client, &clientTag, this);
        client->GotFrameBufferUpdate = [](rfbClient* c, int x, int y, int w, int h) {
            auto* self = static_cast<ReferenceClient*>(rfbClientGetClientData(c, &clientTag));
            self->covered += int64_t(w) * h;
            self->record({y, x, y + h, x + w}, {});
        };
        client->FinishedFrameBufferUpdate = [](rfbClient* c) {
            auto* self = static_cast<ReferenceClient*>(rfbClientGetClientData(c, &clientTag));
            self->finishedCovered = self->covered;
        };
        // On failure the library frees the client itself.
        if (!rfbInitClient(client, nullptr, nullptr))
            client = nullptr;
    }

    ~ReferenceClient() override
    {
        if (client == nullptr)
            return;
        std::free(client->frameBuffer);
        client->frameBuffer = nullptr;
        rfbClientCleanup(client);
    }

    ReferenceClient(const ReferenceClient&) = delete;
    ReferenceClient& operator=(const ReferenceClient&) = delete;

    bool isConnected() const override { return client != nullptr; }
    int64_t screenPixels() const override { return int64_t(client->width) * client->height; }
    int socket() const override { return client->sock; }
    bool requestScreen() override
    {
        return SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
    }
    // The library asks for the next change itself after each update.
    bool requestChanges() override { return true; }

    bool awaitUpdate(int64_t pixels) override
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

    double psnr(const Image& source) override
    {
        ShownScreen shown(client->width, client->height);
        shown.copyFrom(client->frameBuffer, size_t(client->width) * 4);
        return shown.psnr(source);
    }

private:
    rfbClient* client = nullptr;
    int64_t covered = 0;
    int64_t finishedCovered = 0;
};

// One of our own clients, over the minimal RFB wire reader.
class WireClient : public PullingClient
{
public:
    int64_t screenPixels() const override { return wire.screenPixels(); }
    int socket() const override { return wire.descriptor(); }
    bool requestScreen() override { return wire.requestUpdate(false); }
    bool requestChanges() override { return wire.requestUpdate(true); }
    bool awaitUpdate(int64_t pixels) override
    {
        return wire.readUpdateCovering(pixels, INT64_MAX) == UpdateRead::Whole;
    }

protected:
    // Up to the server's init, without security.
    bool handshake(uint16_t port)
    {
        return wire.connectTo(port) && wire.readServerVersion() && wire.sendVersion()
            && wire.chooseNoSecurity() && wire.sendClientInit() && wire.readServerInit();
    }

    RfbWireClient wire;
};

// Our own reader of encoding 21, which decodes each JPEG rectangle onto its screen as it comes.
class JpegClient final : public WireClient
{
public:
    JpegClient(uint16_t port, JpegDecoding decoding)
    {
        if (!handshake(port))
            return;
        shown = std::make_unique<ShownScreen>(wire.width(), wire.height());
        if (decoding == JpegDecoding::Paint)
            wire.setJpegSink([this](const Rect& rect, std::span<const uint8_t> stream) {
                JpegCoding coding;
                if (codings.read(stream, coding))
                    record(rect, coding);
                shown->paint(rect, decodeJpeg(stream.data(), stream.size()));
            });
        if (!wire.requestFullUpdate(RfbEncoding::Jpeg))
            shown.reset();
    }

    bool isConnected() const override { return shown != nullptr; }
    double psnr(const Image& source) override { return shown->psnr(source); }

private:
    std::unique_ptr<ShownScreen> shown;
    JpegCodingReader codings;
};

// Our minimal reader of Raw in the server's own pixel format, the same for every server.
class RawClient final : public WireClient
{
public:
    explicit RawClient(uint16_t port)
    {
        connected = handshake(port) && wire.requestFullUpdate(RfbEncoding::Raw);
    }

    bool isConnected() const override { return connected; }
    // Its rows judge no picture: Raw shows what was there.
    double psnr(const Image&) override { return 0; }

private:
    bool connected = false;
};

// One turn of a pull: asks for the whole screen or moves the window, and awaits the answer.
bool pullTurn(PullingClient& client, Pull how, int64_t screen, Scene& scene)
{
    if (how == Pull::Full)
        return client.requestScreen() && client.awaitUpdate(screen);
    const bool asked = client.requestChanges();
    scene.moveWindow();
    return asked && client.awaitUpdate(1);
}

// Untimed turns an incremental pull takes first: one for each of our capture's pooled frames,
// as a fresh server copies and first touches a whole frame for each one it brings into use, and
// each turn can bring in at most one. The reference, whose one frame buffer is long warm, takes
// the same turns.
constexpr int kIncrementalWarmTurns = int(FramePump::kPoolImages);

// Readies a client for its timed turns: the first update, asked for by the handshake, readies
// what a whole screen needs; an incremental pull takes untimed turns as well, so that neither
// server is timed touching the buffers of its first small updates.
bool setUp(PullingClient& client, Pull how, Scene& scene)
{
    if (!client.isConnected())
        return false;
    const int64_t screen = client.screenPixels();
    bool ok = client.awaitUpdate(screen);
    for (int turn = 0; ok && how == Pull::Incremental && turn < kIncrementalWarmTurns; ++turn)
        ok = pullTurn(client, how, screen, scene);
    return ok;
}

// The turns as given, timed; failed when there are none.
Figures timedPull(PullingClient& client, Pull how, const Turns& turns, Scene& scene,
                  const ServerCpu& serverCpu)
{
    Figures figures;
    const int64_t screen = client.screenPixels();
    const auto start = BenchClock::now();
    figures.timedFrom = start;
    const int64_t bytesBefore = bytesReceived(client.socket());
    const double clientBefore = ReferenceServer::cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID);
    const double serverBefore = serverCpu(0);
    figures.start = scene.current();
    bool ok = turns.count > 0;
    int taken = 0;
    for (; taken < turns.count && ok; ++taken) {
        if (taken >= turns.least && BenchClock::now() - start >= turns.budget)
            break;
        client.beginTurn(taken);
        ok = pullTurn(client, how, screen, scene);
    }
    const double clientCpu = ReferenceServer::cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID) - clientBefore;
    figures.serverCpu = serverCpu(clientCpu) - serverBefore;
    figures.seconds = secondsSince(start);
    figures.bytes = bytesReceived(client.socket()) - bytesBefore;
    figures.updates = taken;
    figures.ok = ok && bytesBefore >= 0;
    figures.sent = client.takeSent();
    return figures;
}

using ClientMaker = std::function<std::unique_ptr<PullingClient>()>;

enum class Picture { Skip, Judge };

// Serves Qt's events on this thread, which our server's listener and timers need, until a
// condition holds or a time limit passes; the threads it waits for wake it on each step.
class EventWait
{
public:
    // From any thread: the condition may hold now.
    void wake() { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); }
    void until(const std::function<bool()>& done, BenchClock::time_point deadline)
    {
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BenchClock::now());
            if (left.count() <= 0)
                return;
            QTimer::singleShot(left, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

private:
    QEventLoop loop;
};

// One client's pull on a thread of its own, in two steps: it connects and sets up as soon as it
// is made, and pulls its timed turns once let go.
class PullThread
{
public:
    PullThread(ClientMaker makeClient, Pull how, Scene& scene, ServerCpu serverCpu,
               Picture picture, EventWait& wait)
        : wait(wait)
        , thread([this, makeClient = std::move(makeClient), how, &scene,
                  serverCpu = std::move(serverCpu), picture] {
            pthread_setname_np(pthread_self(), "pull");
            {
                const std::unique_ptr<PullingClient> client = makeClient();
                const bool ready = setUp(*client, how, scene);
                reach(Stage::Ready);
                const Turns turns = awaitGo();
                if (ready) {
                    result = timedPull(*client, how, turns, scene, serverCpu);
                    if (result.ok && picture == Picture::Judge)
                        result.psnr = client->psnr(scene.picture());
                }
            }
            reach(Stage::Done);
        })
    {
    }
    ~PullThread() { finish(); }

    PullThread(const PullThread&) = delete;
    PullThread& operator=(const PullThread&) = delete;

    bool isReady() const { return stage != Stage::SettingUp; }
    bool isDone() const { return stage == Stage::Done; }
    void letGo(const Turns& given)
    {
        {
            std::lock_guard lock(mutex);
            if (go)
                return;
            turns = given;
            go = true;
        }
        wentOn.notify_one();
    }
    // Lets the thread go without turns if it waits, and joins it: its figures, failed when it
    // did not pull.
    const Figures& finish()
    {
        letGo(Turns{0, {}, 0, false});
        if (thread.joinable())
            thread.join();
        return result;
    }

private:
    enum class Stage { SettingUp, Ready, Done };

    void reach(Stage next)
    {
        stage = next;
        wait.wake();
    }
    Turns awaitGo()
    {
        std::unique_lock lock(mutex);
        wentOn.wait(lock, [this] { return go; });
        return turns;
    }

    EventWait& wait;
    std::atomic<Stage> stage{Stage::SettingUp};
    std::mutex mutex;
    std::condition_variable wentOn;
    bool go = false;
    Turns turns{0, {}, 0, false};
    Figures result;
    std::thread thread; // last: it starts once the rest is built
};

struct PullPair
{
    Figures mine;
    Figures theirs;
};

// Ours and then the other server, each timed alone, each within a time limit. Both clients of a
// full pull set up at once, as neither server then has anything to send the other's client
// until it asks again; an incremental pull's would answer the window's moves during ours.
PullPair pullBoth(const ClientMaker& ours, const ServerCpu& ourCpu, const ClientMaker& theirs,
                  const ServerCpu& theirCpu, const Content& content, const Turns& turns,
                  Scene& scene, Picture picture = Picture::Skip)
{
    EventWait wait;
    const auto limit = std::chrono::milliseconds(kWaitMs * (turns.count + 2));
    auto deadline = BenchClock::now() + limit;
    const auto start = [&](const ClientMaker& maker, const ServerCpu& cpu) {
        return std::make_unique<PullThread>(maker, content.pull, scene, cpu, picture, wait);
    };
    PullPair figures;
    std::unique_ptr<PullThread> theirThread;
    {
        PullThread myThread(ours, content.pull, scene, ourCpu, picture, wait);
        if (content.pull == Pull::Full)
            theirThread = start(theirs, theirCpu);
        wait.until([&] { return myThread.isReady() && (!theirThread || theirThread->isReady()); },
                   deadline);
        myThread.letGo(turns);
        wait.until([&] { return myThread.isDone(); }, deadline);
        figures.mine = myThread.finish();
    }
    deadline = BenchClock::now() + limit;
    if (!theirThread)
        theirThread = start(theirs, theirCpu);
    wait.until([&] { return theirThread->isReady(); }, deadline);
    // As many turns as ours took, whatever the time.
    const int theirCount = figures.mine.ok ? figures.mine.updates : turns.count;
    theirThread->letGo(Turns{theirCount, BenchClock::duration::max(), theirCount, false});
    wait.until([&] { return theirThread->isDone(); }, deadline);
    figures.theirs = theirThread->finish();
    return figures;
}

double processCpuSeconds()
{
    return ReferenceServer::cpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

void printFigures(const char* who, const Figures& f, Picture picture = Picture::Skip)
{
    if (!f.ok) {
        std::printf("  %-9s failed\n", who);
        return;
    }
    std::printf("  %-9s %8.1f upd/s %12.0f B/upd %8.3f ms cpu/upd", who, f.perSecond(),
                f.bytesPerUpdate(), f.cpuMsPerUpdate());
    if (picture == Picture::Judge)
        std::printf(" %7.2f dB psnr", f.psnr);
    std::putchar('\n');
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// When ours was timed, on the clock a profiler can stamp its samples with (the monotonic one),
// so that a profile of one row can be cut to the turns the figures come from.
void printTimedSpan(const RowFilter& filter, const Figures& mine)
{
    if (filter.text == nullptr || !mine.ok)
        return;
    const auto seconds = [](BenchClock::time_point at) {
        return std::chrono::duration<double>(at.time_since_epoch()).count();
    };
    std::printf("  timed     ours from %.6f to %.6f s of the monotonic clock\n",
                seconds(mine.timedFrom), seconds(mine.timedFrom) + mine.seconds);
}

// The start of a row comparing ours with another server; the caller ends it with its goals.
void printRatios(const char* label, const Figures& mine, const Figures& theirs)
{
    std::printf("  %-9s %8.2f rate  %12.2f bytes %8.2f cpu", label,
                mine.perSecond() / theirs.perSecond(),
                mine.bytesPerUpdate() / theirs.bytesPerUpdate(),
                mine.cpuMsPerUpdate() / theirs.cpuMsPerUpdate());
}

// The same bytes per update over a plain socket pair: the link's physical limit.
void printPlain(const Figures& ours)
{
    const int count = ours.updates;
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

// A row's floor: our encoder's own work without the session, on one turn's rectangles at a
// time, each of them inside the frame they were sent from.
class FloorWork
{
public:
    virtual ~FloorWork() = default;
    virtual const char* name() const = 0;
    // Readies the turn's input, outside the timing.
    virtual void prepare(std::span<const SentRect>, const Image&) {}
    virtual void run(std::span<const SentRect> turn, const Image& frame) = 0;
};

// libjpeg alone on the frame's own pixels, coding each rectangle as its stream was coded, with
// our fixed settings or the reference's.
class JpegFloor final : public FloorWork
{
public:
    explicit JpegFloor(JpegSpeed speed) : speed(speed), compressor(speed) {}

    const char* name() const override
    {
        return speed == JpegSpeed::Fixed ? "libjpeg" : "libjpeg fast";
    }
    void run(std::span<const SentRect> turn, const Image& frame) override
    {
        for (const SentRect& sent : turn) {
            const Rect& rect = sent.rect;
            const uint8_t* origin = frame.data() + size_t(rect.top) * frame.stride()
                                  + size_t(rect.left) * size_t(frame.bytesPerPixel());
            compressor.compress(origin, rect.width(), rect.height(), frame.stride(), sent.coding);
        }
    }

private:
    JpegSpeed speed;
    BareJpegCompressor compressor;
};

// zlib alone on the bytes our Zlib encoder deflates: each rectangle's rows in the client
// format, end to end; at our fixed level, or at another to time what the level costs.
class DeflateFloor : public FloorWork
{
public:
    explicit DeflateFloor(const PixelFormat& format, int level = Z_DEFAULT_COMPRESSION)
        : translator(&discarded, format, nullptr)
        , stream(level)
        , flipped(level != Z_DEFAULT_COMPRESSION)
    {
    }

    const char* name() const override { return flipped ? "deflate flipped" : "deflate"; }
    void prepare(std::span<const SentRect> turn, const Image& frame) override
    {
        clearBlocks();
        for (const SentRect& sent : turn) {
            const Rect& rect = sent.rect;
            const Image& pixels = translator.translated(rect, frame);
            const size_t pixelBytes = size_t(pixels.bytesPerPixel());
            const size_t rowBytes = size_t(rect.width()) * pixelBytes;
            for (int32_t y = rect.top; y < rect.bottom; ++y) {
                const uint8_t* row =
                    pixels.data() + size_t(y) * pixels.stride() + size_t(rect.left) * pixelBytes;
                bytes.insert(bytes.end(), row, row + rowBytes);
            }
            lengths.push_back(rowBytes * size_t(rect.height()));
        }
    }
    void run(std::span<const SentRect>, const Image&) override
    {
        const uint8_t* block = bytes.data();
        for (const size_t length : lengths) {
            stream.compress(block, length);
            block += length;
        }
    }

protected:
    void clearBlocks()
    {
        bytes.clear();
        lengths.clear();
    }
    void addBlock(std::span<const uint8_t> block)
    {
        bytes.insert(bytes.end(), block.begin(), block.end());
        lengths.push_back(block.size());
    }

private:
    DiscardingBuffer discarded;
    RawEncoder translator; // only its translation to the client format
    BareDeflate stream;
    bool flipped;
    std::vector<uint8_t> bytes;
    std::vector<size_t> lengths;
};

// zlib alone on the coded tiles our ZRLE coder deflates, as its client inflates them, at our
// fixed level: the deflate share of the ZRLE floor, the rest of which is the tile coding.
class ZrleDeflateShare final : public DeflateFloor
{
public:
    explicit ZrleDeflateShare(const PixelFormat& format)
        : DeflateFloor(format), coder(&recorded, format, nullptr)
    {
        inflating = inflateInit(&inflater) == Z_OK;
    }
    ~ZrleDeflateShare() override
    {
        if (inflating)
            inflateEnd(&inflater);
    }

    const char* name() const override { return "ZRLE deflate"; }
    void prepare(std::span<const SentRect> turn, const Image& frame) override
    {
        clearBlocks();
        for (const SentRect& sent : turn) {
            coder.encode(sent.rect, &frame);
            const std::vector<uint8_t> payload = recorded.take();
            // After the 4-byte length, one block on the coder's stream.
            if (payload.size() > 4)
                addBlock(inflated(payload.data() + 4, payload.size() - 4));
        }
    }

private:
    // The block's coded tiles, on the client's stream; empty when inflate fails.
    std::span<const uint8_t> inflated(const uint8_t* data, size_t length)
    {
        if (!inflating)
            return {};
        inflater.next_in = const_cast<Bytef*>(data);
        inflater.avail_in = uInt(length);
        size_t produced = 0;
        do {
            if (produced == tiles.size())
                tiles.resize(tiles.size() * 2 + length);
            inflater.next_out = tiles.data() + produced;
            inflater.avail_out = uInt(tiles.size() - produced);
            const int result = inflate(&inflater, Z_SYNC_FLUSH);
            produced = tiles.size() - inflater.avail_out;
            if (result != Z_OK && result != Z_BUF_ERROR)
                return {};
        } while (inflater.avail_in != 0 || inflater.avail_out == 0);
        return {tiles.data(), produced};
    }

    RecordingBuffer recorded;
    ZRLEEncoder coder;
    z_stream inflater{};
    bool inflating = false;
    std::vector<uint8_t> tiles;
};

// Our own tile coder, called straight on the frame as the session calls it, into a buffer
// that keeps nothing.
template <typename Coder>
class TileFloor final : public FloorWork
{
public:
    TileFloor(const char* label, const PixelFormat& format)
        : label(label), coder(&discarded, format, nullptr)
    {
    }

    const char* name() const override { return label; }
    void run(std::span<const SentRect> turn, const Image& frame) override
    {
        for (const SentRect& sent : turn)
            coder.encode(sent.rect, &frame);
    }

private:
    const char* label;
    DiscardingBuffer discarded;
    Coder coder;
};

std::unique_ptr<FloorWork> floorWork(Floor floor, const PixelFormat& format)
{
    switch (floor) {
    case Floor::Deflate:
        return std::make_unique<DeflateFloor>(format);
    case Floor::Hextile:
        return std::make_unique<TileFloor<HextileEncoder>>("Hextile tiles", format);
    case Floor::Zrle:
        return std::make_unique<TileFloor<ZRLEEncoder>>("ZRLE tiles", format);
    case Floor::Jpeg:
        return std::make_unique<JpegFloor>(JpegSpeed::Fixed);
    case Floor::None:
        break;
    }
    return nullptr;
}

// Turns a floor times at most: full updates encode the same frame every turn and a window's
// moves cost alike, so two stand for all and keep the quick run short.
constexpr int kFloorTurns = 2;

// Processor milliseconds per update of the floor's work on what our server sent for a row,
// each turn's rectangles taken from the scene as it stood when they were sent; 0 when nothing
// was recorded. A full pull's turns are one and the same work, so its floor is the better of
// two runs, the first of which grows and touches the buffers; an incremental pull's turns
// differ, so they are averaged after an untimed run.
double floorCpuMsPerUpdate(FloorWork& work, const Figures& mine, Pull how, const Scene& scene)
{
    const std::span<const SentRect> sent(mine.sent);
    Image frame;
    Scene::State shown;
    double seconds = 0;
    int timed = 0;
    for (size_t first = 0; first < sent.size() && timed < kFloorTurns; ++timed) {
        const int turn = sent[first].turn;
        size_t end = first;
        while (end < sent.size() && sent[end].turn == turn)
            ++end;
        const std::span<const SentRect> rects = sent.subspan(first, end - first);
        Scene::State now = mine.start;
        // Each incremental turn answers one step of the window.
        if (how == Pull::Incremental)
            now.step += turn + 1;
        scene.paint(frame, shown, now);
        shown = now;
        work.prepare(rects, frame);
        // As ours is timed after its first update, the floor's buffers are grown and touched
        // before it counts.
        if (first == 0 && how == Pull::Incremental)
            work.run(rects, frame);
        const double before = ReferenceServer::cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID);
        work.run(rects, frame);
        const double spent = ReferenceServer::cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID) - before;
        if (how == Pull::Incremental)
            seconds += spent;
        else
            seconds = timed == 0 ? spent : std::min(seconds, spent);
        first = end;
    }
    if (timed == 0)
        return 0;
    return how == Pull::Incremental ? seconds * 1e3 / timed : seconds * 1e3;
}

// The floor of a row's encoder beside the reference, and how ours compares with both; the
// floor's processor milliseconds per update, 0 when there is none.
double printFloor(Floor floor, const PixelFormat& format, double fullGoal, const Figures& mine,
                  const Figures& theirs, Pull how, const Scene& scene)
{
    if (!mine.ok)
        return 0;
    const std::unique_ptr<FloorWork> work = floorWork(floor, format);
    if (work == nullptr)
        return 0;
    const double floorMs = floorCpuMsPerUpdate(*work, mine, how, scene);
    if (floorMs <= 0) {
        std::printf("  floor     %s: no rectangles recorded\n", work->name());
        return 0;
    }
    const double ratio = mine.cpuMsPerUpdate() / floorMs;
    std::printf("  floor     %8.3f ms cpu/upd %-13s  ours/floor %6.2f cpu", floorMs, work->name(),
                ratio);
    if (theirs.ok)
        std::printf("  ours/ref %6.2f cpu", mine.cpuMsPerUpdate() / theirs.cpuMsPerUpdate());
    const double goal = how == Pull::Incremental ? kIncrementalFloorGoal : fullGoal;
    if (goal == kNoFloorGoal)
        std::puts("   no floor goal");
    else
        std::printf("   goal (ours/floor at most %.1f): %s\n", goal, verdict(ratio <= goal));
    return floorMs;
}

// What our fixed JPEG settings cost on their own: the floor again with the reference's settings,
// on the same rectangles. Ours is judged against the reference with that cost set aside, as
// the settings stay whatever they cost.
void printJpegGoal(double floorMs, const Figures& mine, const Figures& theirs, Pull how,
                   const Scene& scene)
{
    if (!mine.ok || !theirs.ok)
        return;
    double settingsMs = 0;
    if (floorMs > 0) {
        JpegFloor flipped(JpegSpeed::Reference);
        const double flippedMs = floorCpuMsPerUpdate(flipped, mine, how, scene);
        settingsMs = floorMs - flippedMs;
        std::printf("  flipped   %8.3f ms cpu/upd %-13s  the reference's fast DCT and standard "
                    "tables; our fixed settings' own cost %.3f ms cpu/upd\n",
                    flippedMs, flipped.name(), settingsMs);
    }
    const double oursAside = mine.cpuMsPerUpdate() - settingsMs;
    std::printf("  set aside %8.3f ms cpu/upd ours less its fixed settings' own cost   ours/ref "
                "%6.2f cpu %+7.2f dB   goal (ours' cpu less the fixed settings' own cost (floor - "
                "flipped) <= ref at psnr >= ref): ",
                oursAside, oursAside / theirs.cpuMsPerUpdate(), mine.psnr - theirs.psnr);
    // Ours spending less than its floor leaves the settings' share of ours unknown.
    if (floorMs > mine.cpuMsPerUpdate())
        std::puts("not judged, ours is below its floor");
    else
        std::puts(verdict(oursAside <= theirs.cpuMsPerUpdate() && mine.psnr >= theirs.psnr));
}

// What our fixed zlib level costs on its own: the deflate floor again at the level the
// reference served the row at, on the same bytes. Zlib has no goal against the reference; the
// line tells how much of the difference the level explains.
void printZlibLevelCost(double floorMs, const PixelFormat& format, int referenceLevel,
                        const Figures& mine, const Figures& theirs, Pull how, const Scene& scene)
{
    if (floorMs <= 0 || !mine.ok || !theirs.ok || referenceLevel < 0)
        return;
    DeflateFloor flipped(format, referenceLevel);
    const double levelMs = floorMs - floorCpuMsPerUpdate(flipped, mine, how, scene);
    const double oursAside = mine.cpuMsPerUpdate() - levelMs;
    std::printf("  flipped   %8.3f ms cpu/upd %-13s  the reference's zlib level %d; our fixed "
                "level's own cost %.3f ms cpu/upd; ours less it %.3f ms cpu/upd, ours/ref "
                "%6.2f cpu   no goal\n",
                floorMs - levelMs, flipped.name(), referenceLevel, levelMs, oursAside,
                oursAside / theirs.cpuMsPerUpdate());
}

// Where the ZRLE floor goes: deflate on the coded tiles, and the tile coding with the
// translation, which is what is left.
void printZrleDeflateShare(double floorMs, const PixelFormat& format, const Figures& mine,
                           Pull how, const Scene& scene)
{
    if (floorMs <= 0 || !mine.ok)
        return;
    ZrleDeflateShare share(format);
    const double deflateMs = floorCpuMsPerUpdate(share, mine, how, scene);
    // Both are timed apart, so on deflate-bound rows the rest can fall within their noise.
    std::printf("  of which  %8.3f ms cpu/upd %-13s  deflate of the coded tiles at the fixed "
                "level; the rest, tile coding and translation, %.3f ms cpu/upd\n",
                deflateMs, share.name(), std::max(0.0, floorMs - deflateMs));
}

struct Frames
{
    Image content;
    Image window;
};

// The reference's Tight at one quality level, and the JPEG quality and chroma sampling that
// level stands for. The reference maps levels 0..9 to qualities 15 29 41 42 62 77 79 86 92 100,
// halving chroma both ways up to level 2, sideways for 3..5, not from 6 on; the rows take the
// levels nearest qualities 50, 75 and 90.
struct JpegLevel
{
    int nominal;
    int referenceLevel;
    int quality;
    int chromaThreshold; // ours: 0 halves chroma sideways at every quality, -1 never
    const char* sampling;
};

constexpr JpegLevel kJpegLevels[] = {
    {50, 3, 42, 0, "4:2:2"},
    {75, 5, 77, 0, "4:2:2"},
    {90, 8, 92, -1, "4:4:4"},
};

// Which of our encoders answers encoding 21: the plain one at the level's quality and sampling,
// or TrellJPG, which picks each tile's own and so ignores the level's.
enum class OurJpeg { Plain, Trell };

// A JPEG row: one of our encoders against the reference at one level. TrellJPG's rows also time
// full updates, whose wall time its tiles on parallel workers are there to cut.
struct JpegRow
{
    OurJpeg ours;
    const JpegLevel& level;
    double fullFloorGoal;
};

constexpr JpegRow kJpegRows[] = {
    {OurJpeg::Plain, kJpegLevels[0], kFullFloorGoal},
    {OurJpeg::Plain, kJpegLevels[1], kFullFloorGoal},
    {OurJpeg::Plain, kJpegLevels[2], kFullFloorGoal},
    {OurJpeg::Trell, kJpegLevels[1], kNoFloorGoal},
    {OurJpeg::Trell, kJpegLevels[2], kNoFloorGoal},
};

constexpr const Format& kJpegFormat = kFormats[0];

// Our server on the scene, listening on a free port, which goes to port; null, with one line,
// when it did not start.
std::unique_ptr<Server> startOurs(Scene& scene, const ServerSettings& settings, LaneServer& lanes,
                                  uint16_t& port)
{
    ServerPlatform platform;
    platform.createCapture = [&scene](const SharedCaptureTarget&) {
        return std::make_unique<SceneCapture>(scene);
    };
    auto server = std::make_unique<Server>(std::move(platform), settings, lanes, 0,
                                           Clock::steady());
    auto* listener = new TcpLinkListener(Clock::steady());
    server->addListener(listener);
    if (!server->start()) {
        std::puts("our server did not start");
        return nullptr;
    }
    port = listenerPort(*listener);
    return server;
}

std::string jpegTitle(const JpegRow& row, const Content& content)
{
    const JpegLevel& level = row.level;
    const bool trell = row.ours == OurJpeg::Trell;
    char title[256];
    if (trell)
        std::snprintf(title, sizeof title,
                      "TrellJPG q~%d %s %s (%s): ours TrellJPG(21) quality and sampling by tile, "
                      "reference Tight(7) level %d = q%d %s",
                      level.nominal, kJpegFormat.name, content.name, pullName(content.pull),
                      level.referenceLevel, level.quality, level.sampling);
    else
        std::snprintf(title, sizeof title,
                      "JPEG q~%d %s %s (%s): ours JPEG(21) q%d, reference Tight(7) level %d = "
                      "q%d, both %s",
                      level.nominal, kJpegFormat.name, content.name, pullName(content.pull),
                      level.quality, level.referenceLevel, level.quality, level.sampling);
    return title;
}

void printFullUpdate(const char* who, const Figures& f)
{
    if (!f.ok) {
        std::printf("  %-9s full updates failed\n", who);
        return;
    }
    std::printf("  %-9s %8.2f ms wall/full upd %12.0f B/full upd\n", who, f.wallMsPerUpdate(),
                f.bytesPerUpdate());
}

// Full updates pulled by clients that decode no JPEG, so that the wall time is the server's
// work and the transfer.
void printFullUpdates(const Figures& mine, const Figures& theirs)
{
    printFullUpdate("ours", mine);
    printFullUpdate("reference", theirs);
    if (!mine.ok || !theirs.ok)
        return;
    std::printf("  ours/ref  %8.2f wall %12.2f bytes   goal (ours at most half the reference's "
                "wall time per full update, at equal or smaller bytes): %s\n",
                mine.wallMsPerUpdate() / theirs.wallMsPerUpdate(),
                mine.bytesPerUpdate() / theirs.bytesPerUpdate(),
                verdict(mine.wallMsPerUpdate() * 2 <= theirs.wallMsPerUpdate()
                        && mine.bytesPerUpdate() <= theirs.bytesPerUpdate()));
}

// Each row has a server of its own: the forced quality is a setting its sessions are handed.
void runJpegRows(ReferenceLine& toReference, const Content& content, const RowFilter& filter,
                 const Turns& turns, Scene& scene, const ServerCpu& ourCpu,
                 const ServerCpu& referenceCpu)
{
    for (const JpegRow& row : kJpegRows) {
        const std::string title = jpegTitle(row, content);
        if (!filter.wants(title))
            continue;
        std::puts(title.c_str());
        const JpegLevel& level = row.level;
        ServerSettings settings;
        settings.session.encodings.jpegQuality = level.quality;
        settings.session.encodings.encoders.trellJpg = row.ours == OurJpeg::Trell;
        settings.session.encodings.encoders.chromaThreshold = level.chromaThreshold;
        LaneServer lanes{Clock::steady()};
        uint16_t ourPort = 0;
        const std::unique_ptr<Server> ours = startOurs(scene, settings, lanes, ourPort);
        if (!ours)
            return;
        const auto ourClient = [ourPort](JpegDecoding decoding) -> ClientMaker {
            return [ourPort, decoding] { return std::make_unique<JpegClient>(ourPort, decoding); };
        };
        const auto referenceClient = [&level](LoopbackConnection& connection,
                                              JpegDecoding decoding) -> ClientMaker {
            return [&connection, &level, decoding] {
                return std::make_unique<ReferenceClient>(connection, kJpegFormat, "tight",
                                                         level.referenceLevel, decoding);
            };
        };
        const auto [mine, theirs] =
            pullBoth(ourClient(JpegDecoding::Paint), ourCpu,
                     referenceClient(toReference.ahead(), JpegDecoding::Paint), referenceCpu,
                     content, turns, scene, Picture::Judge);
        toReference.openNext();
        printTimedSpan(filter, mine);
        printFigures("ours", mine, Picture::Judge);
        printFigures("reference", theirs, Picture::Judge);
        if (mine.ok && theirs.ok) {
            printRatios("ours/ref", mine, theirs);
            std::printf(" %+7.2f dB\n", mine.psnr - theirs.psnr);
        }
        const double floorMs = printFloor(Floor::Jpeg, kJpegFormat.pixels, row.fullFloorGoal,
                                          mine, theirs, content.pull, scene);
        printJpegGoal(floorMs, mine, theirs, content.pull, scene);
        if (row.ours == OurJpeg::Trell) {
            // What the content shows, pulled whole however its row pulls it.
            const Content whole{content.name, content.make, Pull::Full};
            const auto [myFull, theirFull] =
                pullBoth(ourClient(JpegDecoding::Skip), ourCpu,
                         referenceClient(toReference.ahead(), JpegDecoding::Skip), referenceCpu,
                         whole, turns, scene);
            toReference.openNext();
            printFullUpdates(myFull, theirFull);
        }
        std::fflush(stdout);
    }
}

// Whole screens of Raw at 32 bpp from ours and from Xvnc showing the same picture, both pulled
// by the same minimal client; Xvnc's processor time is its whole process's.
void runXvncRow(XvncServer& xvnc, uint16_t ourPort, const Content& content,
                const RowFilter& filter, const Turns& turns, Scene& scene, const ServerCpu& ourCpu)
{
    char title[128];
    std::snprintf(title, sizeof title, "Raw(0) 32bpp %s (full) against Xvnc, minimal Raw client",
                  content.name);
    if (!filter.wants(title))
        return;
    std::puts(title);
    if (!xvnc.show(scene.picture())) {
        std::puts("  xvnc      could not draw the picture");
        return;
    }
    const ServerCpu xvncCpu = [&xvnc](double) { return xvnc.cpuSeconds(); };
    const auto clientOf = [](uint16_t port) -> ClientMaker {
        return [port] { return std::make_unique<RawClient>(port); };
    };
    const auto [mine, theirs] =
        pullBoth(clientOf(ourPort), ourCpu, clientOf(xvnc.port()), xvncCpu, content, turns, scene);
    printFigures("ours", mine);
    printFigures("xvnc", theirs);
    if (mine.ok && theirs.ok) {
        printRatios("ours/xvnc", mine, theirs);
        std::printf("   goal (more upd/s for less cpu/upd): %s\n",
                    verdict(mine.perSecond() > theirs.perSecond()
                            && mine.cpuMsPerUpdate() < theirs.cpuMsPerUpdate()));
    }
    std::fflush(stdout);
}

// How long our server's idle span lasts: long enough for many frame intervals and timer turns.
constexpr auto kIdleSpan = std::chrono::milliseconds(500);

// What our server spends per second while a client waits with a request outstanding and
// nothing changes: the bounded waits of its threads and its timers, which every update of an
// incremental row pays for one frame interval at a time, whatever the encoder.
void printIdleCost(uint16_t ourPort, Scene& scene, const ServerCpu& ourCpu)
{
    EventWait wait;
    std::atomic<bool> ready{false};
    std::atomic<bool> ok{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    LoopbackConnection connection(ourPort);
    std::thread client([&] {
        pthread_setname_np(pthread_self(), "pull");
        {
            ReferenceClient pulling(connection, kFormats[0], "raw", kNoJpeg);
            ok = setUp(pulling, Pull::Incremental, scene);
            ready = true;
            wait.wake();
            std::unique_lock lock(mutex);
            finished.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return done; });
        }
    });
    wait.until([&] { return ready.load(); },
               BenchClock::now() + std::chrono::milliseconds(kWaitMs));
    double cpuMsPerSecond = 0;
    if (ok) {
        const double before = ourCpu(0);
        const auto start = BenchClock::now();
        wait.until([] { return false; }, start + kIdleSpan);
        cpuMsPerSecond = (ourCpu(0) - before) * 1e3 / secondsSince(start);
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    client.join();
    if (ok)
        std::printf("idle: ours %.2f ms cpu/s with a request outstanding and nothing changing "
                    "(%.3f ms of each update's cpu at 60 upd/s)\n",
                    cpuMsPerSecond, cpuMsPerSecond / 60);
    else
        std::puts("idle: the client did not set up");
}

// The rows of the encodings the reference's client reads, on one server of ours.
void runEncodingRows(uint16_t ourPort, ReferenceLine& toReference,
                     const ReferenceServer& reference, const Content& content,
                     const RowFilter& filter, const Turns& turns, Scene& scene,
                     const ServerCpu& ourCpu, const ServerCpu& referenceCpu)
{
    for (const Encoding& encoding : kEncodings) {
        for (const Format& format : kFormats) {
            char title[128];
            std::snprintf(title, sizeof title, "%s %s %s (%s)", encoding.name, format.name,
                          content.name, pullName(content.pull));
            if (!filter.wants(title))
                continue;
            std::puts(title);
            const auto clientOn = [&](LoopbackConnection& connection) -> ClientMaker {
                return [&format, &encoding, &connection] {
                    return std::make_unique<ReferenceClient>(connection, format,
                                                             encoding.list, kNoJpeg);
                };
            };
            LoopbackConnection toOurs(ourPort);
            const auto [mine, theirs] = pullBoth(clientOn(toOurs), ourCpu,
                                                 clientOn(toReference.ahead()), referenceCpu,
                                                 content, turns, scene);
            toReference.openNext();
            printTimedSpan(filter, mine);
            printFigures("ours", mine);
            printFigures("reference", theirs);
            if (mine.ok && theirs.ok) {
                printRatios("ours/ref", mine, theirs);
                std::printf("   cpu target: %s  bytes target: %s\n",
                            verdict(mine.serverCpu <= theirs.serverCpu),
                            verdict(mine.bytesPerUpdate() <= theirs.bytesPerUpdate()));
            }
            const double floorMs = printFloor(encoding.floor, format.pixels,
                                              encoding.fullFloorGoal, mine, theirs, content.pull,
                                              scene);
            if (encoding.floor == Floor::Deflate && turns.pricesEverySetting)
                printZlibLevelCost(floorMs, format.pixels, reference.zlibLevel(), mine, theirs,
                                   content.pull, scene);
            if (encoding.floor == Floor::Zrle && turns.pricesEverySetting)
                printZrleDeflateShare(floorMs, format.pixels, mine, content.pull, scene);
            // Incremental updates come at the session's frame interval, which no socket limits.
            if (encoding.raw && mine.ok && content.pull == Pull::Full)
                printPlain(mine);
            std::fflush(stdout);
        }
    }
}

int run(const Turns& turns, const RowFilter& filter)
{
    rfbClientLog = quiet;
    rfbClientErr = quiet;
    rfbLog = quiet;
    rfbErr = quiet;

    Scene scene;
    LaneServer lanes{Clock::steady()};
    ReferenceServer reference(scene);
    scene.setOnChange([&reference] { reference.wake(); });
    const auto refStartDeadline = BenchClock::now() + std::chrono::milliseconds(kWaitMs);
    while (reference.port() != 0 && !reference.isServing() && BenchClock::now() < refStartDeadline)
        std::this_thread::yield();
    if (reference.port() == 0 || !reference.isServing()) {
        std::puts("the reference server did not start");
        return 1;
    }

    // Ours: every thread of the process but the client's and the reference's. While ours is
    // timed, the bench's only other thread is this one, which serves our server's listener and
    // timers; what any thread of ours burns idle per wall second counts, as ours paces frames.
    const ServerCpu ourCpu = [&reference](double clientCpu) {
        return processCpuSeconds() - clientCpu - reference.cpuSeconds();
    };
    const ServerCpu referenceCpu = [&reference](double) { return reference.cpuSeconds(); };

    std::printf("%dx%d, %d updates a row", kFrameWidth, kFrameHeight, turns.count);
    if (turns.budget != kFullTurns.budget)
        std::printf(" (fewer once ours has spent %.2f s on at least %d, the reference then "
                    "taking as many)",
                    std::chrono::duration<double>(turns.budget).count(), turns.least);
    std::printf("; reference on port %u\n", unsigned(reference.port()));
    ReferenceLine toReference(reference.port());
    // Started only where it is installed; without it its rows are left out.
    std::unique_ptr<XvncServer> xvnc;
    if (!XvncServer::program().empty())
        xvnc = std::make_unique<XvncServer>(kFrameWidth, kFrameHeight);
    if (!xvnc)
        std::puts("Xvnc is not installed: its rows are skipped");
    else if (!xvnc->isServing())
        std::puts("Xvnc did not start: its rows are skipped");
    std::printf("targets: ours <= reference in cpu/upd and B/upd; Raw within 2x of the plain "
                "socket's rate; JPEG: ours less its fixed settings' own cost (the bare libjpeg "
                "floor with our settings less the same with the reference's) <= reference in "
                "cpu/upd at equal or better psnr; "
                "TrellJPG: ours at most half the reference's wall time per full update at equal "
                "or smaller bytes; ours/floor in cpu/upd at most %.1f for JPEG, Zlib and ZRLE "
                "full updates, at most %.1f for incremental updates\n",
                kFullFloorGoal, kIncrementalFloorGoal);
    for (const Content& content : kContents) {
        Frames frames{content.make(kFrameWidth, kFrameHeight), Image()};
        frames.window.allocate(kWindow.width(), kWindow.height(), kFrameFormat);
        const Image ui = busyFrame(kFrameWidth, kFrameHeight);
        frames.window.copyRect(&ui, kFrameWidth - kWindow.width(), 0,
                               {0, 0, kWindow.height(), kWindow.width()});
        scene.show(frames.content, frames.window);
        {
            // Only the server being timed runs: an idle one's timers on the main thread would
            // count as the JPEG rows' servers' time.
            uint16_t ourPort = 0;
            const std::unique_ptr<Server> ours = startOurs(scene, ServerSettings{}, lanes, ourPort);
            if (!ours)
                return 1;
            if (content.pull == Pull::Incremental && filter.wants("idle"))
                printIdleCost(ourPort, scene, ourCpu);
            runEncodingRows(ourPort, toReference, reference, content, filter, turns, scene,
                            ourCpu, referenceCpu);
            if (xvnc && xvnc->isServing() && content.pull == Pull::Full)
                runXvncRow(*xvnc, ourPort, content, filter, turns, scene, ourCpu);
        }
        runJpegRows(toReference, content, filter, turns, scene, ourCpu, referenceCpu);
    }
    scene.setOnChange({});
    return 0;
}

} // namespace
} // namespace Vonari

int main(int argc, char** argv)
{
    bool quick = false;
    Vonari::RowFilter filter;
    bool understood = true;
    for (int i = 1; i < argc && understood; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0 && !quick)
            quick = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc && filter.text == nullptr)
            filter.text = argv[++i];
        else
            understood = false;
    }
    if (!understood) {
        std::fputs("usage: ReferenceCompareBench [--quick] [--only TEXT]\n"
                   "  --only TEXT  run only the rows whose title holds TEXT (\"idle\" for the "
                   "idle line)\n",
                   stderr);
        return 2;
    }
    // Our server's listener and timers want an application object.
    Vonari::ensureApplication();
    return Vonari::run(quick ? Vonari::kQuickTurns : Vonari::kFullTurns, filter);
}
