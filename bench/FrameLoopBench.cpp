#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "core/SysCapture.h"
#include "links/ILink.h"
#include "links/TcpLinkListener.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <winsock2.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// A loopback client pulls whole Raw frames from a session as fast as it can; the same bytes
// then go through a plain socket pair, for the rate the frame loop is measured against.

namespace Vonari {
namespace {

constexpr int32_t kWidth = 1584;
constexpr int32_t kHeight = 1184;
constexpr int64_t kFrameBytes = int64_t(kWidth) * kHeight * 4;
constexpr int64_t kUpdateBytes = 4 + 12 + kFrameBytes; // header, one rectangle header, pixels
constexpr int kUpdatesPerIteration = 40;
constexpr int kWaitMs = 10000;
// Faster than any client takes whole frames, so that the capture never sets the pace.
constexpr int64_t kCaptureIntervalUs = 1000;

using Clock = std::chrono::steady_clock;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "FrameLoopBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// A screen whose every pixel changes with every frame.
class ChangingCapture final : public SysCapture
{
public:
    bool start() override { return true; }
    void stop() override {}
    CaptureSize size() const override { return {kWidth, kHeight}; }
    bool copyRect(const Rect&, Image&) override { return false; }
    bool copyFrame(Image& image) override
    {
        if (image.width != kWidth || image.height != kHeight)
            image.allocate(kWidth, kHeight, kFrameFormat);
        // Raw sends what is there; only the damage has to say that all of it changed.
        ++frames;
        std::memcpy(image.data(), &frames, sizeof frames);
        return true;
    }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        left = top = 0;
        right = kWidth;
        bottom = kHeight;
    }
    Region grab() override
    {
        Region everything;
        everything.add({0, 0, kHeight, kWidth});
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

bool waitFor(SOCKET socket, short events)
{
    WSAPOLLFD entry{socket, events, 0};
    return WSAPoll(&entry, 1, kWaitMs) > 0;
}

// Blocking reads and writes on Qt's non-blocking sockets, a full socket waited out with a poll.
bool receive(SOCKET socket, char* data, int64_t length)
{
    while (length > 0) {
        const int count = recv(socket, data, int(std::min<int64_t>(length, 1 << 30)), 0);
        if (count > 0) {
            data += count;
            length -= count;
        } else if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !waitFor(socket, POLLRDNORM)) {
            return false;
        }
    }
    return true;
}

bool sendAll(SOCKET socket, const char* data, int64_t length)
{
    while (length > 0) {
        const int count = send(socket, data, int(std::min<int64_t>(length, 1 << 30)), 0);
        if (count > 0) {
            data += count;
            length -= count;
        } else if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !waitFor(socket, POLLWRNORM)) {
            return false;
        }
    }
    return true;
}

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

// Pull-mode RFB 3.8 client of Raw in the server's own pixel format.
class PullClient
{
public:
    explicit PullClient(SOCKET connection) : socket(connection), sink(kFrameBytes) {}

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
            if (width * height * 4 > int64_t(sink.size())
                || !receive(socket, sink.data(), width * height * 4))
                return false;
        }
        return request(true);
    }

private:
    bool request(bool incremental)
    {
        return sendBytes(socket, {3, uint8_t(incremental), 0, 0, 0, 0, kWidth >> 8, kWidth & 0xFF,
                                  kHeight >> 8, kHeight & 0xFF});
    }

    SOCKET socket;
    std::vector<char> sink;
};

SOCKET descriptorOf(const QTcpSocket& socket)
{
    return static_cast<SOCKET>(socket.socketDescriptor());
}

// One session behind a TCP listener, serving the changing capture to a client on this thread.
class SessionPath
{
public:
    SessionPath()
    {
        pump.setCapture(std::make_unique<ChangingCapture>());
        const auto* server = listener.findChild<QTcpServer*>();
        if (!listener.listen(0) || server == nullptr)
            return;
        client.connectToHost(QHostAddress::LocalHost, server->serverPort());
        if (!client.waitForConnected(kWaitMs))
            return;
        ILink* link = nullptr;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (link == nullptr && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            link = listener.nextPendingConnection();
        }
        if (link == nullptr)
            return;
        protocol = std::make_unique<RfbProtocol>(link, nullptr, &pump);
        protocol->setFrameInterval(kCaptureIntervalUs);
        session = std::make_unique<Session>(protocol.get());
        link->moveToThread(session.get());
        session->start();
        puller = std::make_unique<PullClient>(descriptorOf(client));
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
        const auto start = Clock::now();
        for (int i = 0; i < updates; ++i) {
            if (!puller->pull())
                return -1;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    FramePump pump;
    TcpLinkListener listener;
    QTcpSocket client;
    std::unique_ptr<RfbProtocol> protocol;
    std::unique_ptr<Session> session;
    std::unique_ptr<PullClient> puller;
    bool ready = false;
};

// A plain socket pair on 127.0.0.1 carrying whole updates with blocking sends.
class PlainPath
{
public:
    PlainPath() : update(kUpdateBytes, '\x5a'), sink(kUpdateBytes)
    {
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (client.waitForConnected(kWaitMs) && server.waitForNewConnection(kWaitMs))
            accepted.reset(server.nextPendingConnection());
    }

    double push(int updates)
    {
        if (!accepted)
            return -1;
        const auto start = Clock::now();
        bool received = true;
        std::thread receiver([&] {
            for (int i = 0; i < updates && received; ++i)
                received = receive(descriptorOf(client), sink.data(), kUpdateBytes);
        });
        bool sent = true;
        for (int i = 0; i < updates && sent; ++i)
            sent = sendAll(descriptorOf(*accepted), update.data(), kUpdateBytes);
        receiver.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return sent && received ? seconds : -1;
    }

private:
    std::vector<char> update;
    std::vector<char> sink;
    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;
};

// Both paths in every iteration, so that their rates are measured under the same conditions.
void BM_FrameLoopRawAgainstPlainSocket(benchmark::State& state)
{
    ensureApplication();
    SessionPath sessionPath;
    PlainPath plainPath;
    double sessionSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const double pulled = sessionPath.pull(kUpdatesPerIteration);
        const double pushed = plainPath.push(kUpdatesPerIteration);
        if (pulled <= 0 || pushed <= 0) {
            state.SkipWithError("a loopback transfer failed");
            return;
        }
        sessionSeconds += pulled;
        plainSeconds += pushed;
    }
    const double updates = double(kUpdatesPerIteration) * double(state.iterations());
    const double bytes = updates * double(kUpdateBytes);
    state.counters["updates_per_s"] = updates / sessionSeconds;
    state.counters["session_MB_per_s"] = bytes / sessionSeconds / 1e6;
    state.counters["plain_MB_per_s"] = bytes / plainSeconds / 1e6;
    state.counters["session_to_plain"] = plainSeconds / sessionSeconds;
    state.SetBytesProcessed(int64_t(bytes) * 2);
    state.SetLabel("1584x1184 Raw, pulled; target: session_to_plain at least 0.50");
}

BENCHMARK(BM_FrameLoopRawAgainstPlainSocket)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
} // namespace Vonari

BENCHMARK_MAIN();
