#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "core/SysCapture.h"
#include "links/ILink.h"
#include "links/TcpLinkListener.h"
#include "support/BenchArgs.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/LoopbackSockets.h"

#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// A loopback client pulls whole Raw frames from a session as fast as it can, in the server's
// own 32-bit format or in a 16-bit one the session translates to; the same bytes then go
// through a plain socket pair, for the rate the frame loop is measured against.

namespace Vonari {
namespace {

constexpr int64_t kFramePixels = int64_t(kFrameWidth) * kFrameHeight;
constexpr int kUpdatesPerIteration = 40;
// Faster than any client takes whole frames, so that the capture never sets the pace.
constexpr int64_t kCaptureIntervalUs = 1000;

// A screen whose every pixel changes with every frame.
class ChangingCapture final : public SysCapture
{
public:
    bool start() override { return true; }
    void stop() override {}
    CaptureSize size() const override { return {kFrameWidth, kFrameHeight}; }
    bool copyRect(const Rect&, Image&) override { return false; }
    bool copyFrame(Image& image) override
    {
        if (image.width != kFrameWidth || image.height != kFrameHeight)
            image.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
        // Raw sends what is there; only the damage has to say that all of it changed.
        ++frames;
        std::memcpy(image.data(), &frames, sizeof frames);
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
        Region everything;
        everything.add({0, 0, kFrameHeight, kFrameWidth});
        return everything;
    }
    bool cursorShape(Image&, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
    bool cursorChanged() override { return false; }
    void cursorPos(int32_t& x, int32_t& y) const override { x = y = -1; }
    uint64_t cursorSerial() const override { return 0; }
    CaptureSize nativeSize() const override { return size(); }
    bool setResize(int32_t, int32_t) override { return false; }
    bool displayChanged() override { return false; }

private:
    uint64_t frames = 0;
};

bool sendBytes(SOCKET socket, std::initializer_list<uint8_t> bytes)
{
    const std::vector<char> data(bytes.begin(), bytes.end());
    return sendAll(socket, data.data(), int64_t(data.size()));
}

uint32_t bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The pixel format the client asks for: the server's own, or one the session translates to.
struct ClientFormat
{
    int bytesPerPixel;
    // SetPixelFormat's 16 bytes; the server's own format is asked for by sending none.
    bool asks;
    std::array<uint8_t, 16> pixelFormat;
    const char* label;
};

constexpr ClientFormat kClientFormats[] = {
    {4, false, {}, "1584x1184 Raw 32 bpp, pulled; target: session_to_plain at least 0.75"},
    // RGB 565, little-endian: every pixel is translated.
    {2,
     true,
     {16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0},
     "1584x1184 Raw 16 bpp (translated), pulled; target: session_to_plain at least 0.60"},
};

int64_t updateBytes(const ClientFormat& format)
{
    return 4 + 12 + kFramePixels * format.bytesPerPixel; // header, one rectangle header, pixels
}

// Pull-mode RFB 3.8 client of Raw.
class PullClient
{
public:
    PullClient(SOCKET connection, const ClientFormat& format)
        : socket(connection), format(format), sink(size_t(kFramePixels * format.bytesPerPixel))
    {
    }

    bool greet()
    {
        char buffer[64];
        if (!receive(socket, buffer, 12) || !sendAll(socket, "RFB 003.008\n", 12))
            return false;
        if (!receive(socket, buffer, 1) || !receive(socket, buffer + 1, uint8_t(buffer[0])))
            return false;
        if (!sendBytes(socket, {1}) || !receive(socket, buffer, 4) || !sendBytes(socket, {1}))
            return false;
        if (!receive(socket, buffer, 24))
            return false;
        const uint32_t nameLength = bigEndian32(buffer + 20);
        if (nameLength > sizeof buffer || !receive(socket, buffer, nameLength))
            return false;
        if (format.asks && !setPixelFormat())
            return false;
        // SetEncodings: Raw only; then the first request.
        return sendBytes(socket, {2, 0, 0, 1, 0, 0, 0, 0}) && request(false);
    }

    // Reads one update and asks for the next; false when it did not come whole.
    bool pull()
    {
        char header[12];
        if (!receive(socket, header, 4) || header[0] != 0)
            return false;
        const int rects = uint8_t(header[2]) << 8 | uint8_t(header[3]);
        for (int i = 0; i < rects; ++i) {
            if (!receive(socket, header, 12))
                return false;
            const int64_t width = uint8_t(header[4]) << 8 | uint8_t(header[5]);
            const int64_t height = uint8_t(header[6]) << 8 | uint8_t(header[7]);
            const int64_t bytes = width * height * format.bytesPerPixel;
            if (bytes > int64_t(sink.size()) || !receive(socket, sink.data(), bytes))
                return false;
        }
        return request(true);
    }

private:
    bool setPixelFormat()
    {
        std::array<char, 20> message{0, 0, 0, 0};
        std::memcpy(message.data() + 4, format.pixelFormat.data(), format.pixelFormat.size());
        return sendAll(socket, message.data(), int64_t(message.size()));
    }

    bool request(bool incremental)
    {
        return sendBytes(socket, {3, uint8_t(incremental), 0, 0, 0, 0, kFrameWidth >> 8,
                                  kFrameWidth & 0xFF, kFrameHeight >> 8, kFrameHeight & 0xFF});
    }

    SOCKET socket;
    const ClientFormat& format;
    std::vector<char> sink;
};

// One session behind a TCP listener, serving the changing capture to a client on this thread.
class SessionPath
{
public:
    explicit SessionPath(const ClientFormat& format)
    {
        pump.setCapture(std::make_unique<ChangingCapture>());
        ILink* link = connectThroughListener(listener, client);
        if (link == nullptr)
            return;
        protocol = std::make_unique<RfbProtocol>(std::unique_ptr<ILink>(link), nullptr, &pump,
                                                 SessionSettings{}, Clock::steady());
        protocol->setFrameInterval(kCaptureIntervalUs);
        session = std::make_unique<Session>(protocol.get());
        link->moveToThread(session.get());
        session->start();
        puller = std::make_unique<PullClient>(descriptorOf(client), format);
        ready = puller->greet();
    }

    ~SessionPath()
    {
        if (session) {
            session->requestStop();
            session->wait();
        }
        session.reset();
        protocol.reset();
        pump.stopThread();
    }

    // Seconds for the updates, or negative when the stream failed.
    double pull(int updates)
    {
        if (!ready)
            return -1;
        const auto start = BenchClock::now();
        for (int i = 0; i < updates; ++i) {
            if (!puller->pull())
                return -1;
        }
        return secondsSince(start);
    }

private:
    FramePump pump{Clock::steady()};
    TcpLinkListener listener{Clock::steady()};
    QTcpSocket client;
    std::unique_ptr<RfbProtocol> protocol;
    std::unique_ptr<Session> session;
    std::unique_ptr<PullClient> puller;
    bool ready = false;
};

void BM_FrameLoopRawAgainstPlainSocket(benchmark::State& state)
{
    ensureApplication();
    const ClientFormat& format = kClientFormats[state.range(0)];
    SessionPath sessionPath(format);
    PlainSocketPair plainPath(updateBytes(format));
    const auto seconds = timeSideBySide(
        state, [&] { return sessionPath.pull(kUpdatesPerIteration); },
        [&] { return plainPath.push(kUpdatesPerIteration); });
    if (!seconds)
        return;
    const auto [sessionSeconds, plainSeconds] = *seconds;
    const double updates = double(kUpdatesPerIteration) * double(state.iterations());
    state.counters["updates_per_s"] = updates / sessionSeconds;
    reportAgainstPlain(state, "session", kMegabytes, updates * double(updateBytes(format)),
                       sessionSeconds, plainSeconds);
    state.SetLabel(format.label);
}

BENCHMARK(BM_FrameLoopRawAgainstPlainSocket)
    ->ArgNames({"format"})
    ->Apply([](auto* b) {
        b->ArgsProduct({indices(std::size(kClientFormats))});
        sideBySideRuns(b, 3);
    });

} // namespace
} // namespace Vonari
