#include "base/Clock.h"
#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "links/ILink.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFigures.h"
#include "support/LoopbackSockets.h"
#include "support/ScriptedCapture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

// How soon a session acts on news: the time from a frame's publish to the first byte of its
// update on the client's socket (median and 99th percentile over kUpdates updates), and the CPU
// its thread uses while the client is idle with a request outstanding. Each is measured for the
// real session over a TCP link and, in the same run, for a stand-in that polls in fixed slices
// as sessions used to: a look for a frame, then a 4 ms sleep; 16 ms waits for the client's bytes.

namespace Vonari {
namespace {

constexpr int kUpdates = 1000;
constexpr int64_t kCaptureIntervalUs = 1000;
constexpr int32_t kWidth = 64; // ScriptedCapture's frame: 64 x 48
constexpr int32_t kHeight = 48;
constexpr int64_t kRowBytes = 4 + 12 + int64_t(kWidth) * 4; // an update of one damaged row
constexpr auto kSettle = std::chrono::milliseconds(2);      // the server goes back to its wait
constexpr auto kIdleSpan = std::chrono::seconds(2);
constexpr auto kFrameSlice = std::chrono::milliseconds(4);
constexpr int kClientSliceMs = 16;

int64_t threadCpuNs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// A still screen that changes one row when asked, and tells when the change was grabbed.
class TimedCapture final : public ScriptedCapture
{
public:
    void change() { push(damagedRow(0)); }
    int64_t changedNs() const { return changed.load(); }
    Region grab() override
    {
        Region dirty = ScriptedCapture::grab();
        if (!dirty.isEmpty())
            changed.store(Clock::steady().nowNs());
        return dirty;
    }

private:
    std::atomic<int64_t> changed{0};
};

// Reads one Raw update, its first byte timed; false when it did not come whole.
bool readUpdate(SOCKET socket, std::vector<char>& sink, int64_t& firstByteNs)
{
    char header[12];
    if (!receive(socket, header, 1))
        return false;
    firstByteNs = Clock::steady().nowNs();
    if (!receive(socket, header + 1, 3))
        return false;
    const int rects = uint8_t(header[2]) << 8 | uint8_t(header[3]);
    for (int i = 0; i < rects; ++i) {
        if (!receive(socket, header, 12))
            return false;
        const int64_t pixels = int64_t(uint8_t(header[4]) << 8 | uint8_t(header[5]))
            * int64_t(uint8_t(header[6]) << 8 | uint8_t(header[7]));
        sink.resize(size_t(std::max<int64_t>(pixels * 4, 1)));
        if (!receive(socket, sink.data(), pixels * 4))
            return false;
    }
    return true;
}

const char kIncrementalRequest[] = {3, 1, 0, 0, 0, 0, 0, kWidth, 0, kHeight};

// Publish-to-first-byte times in microseconds, sorted; empty when the stream failed.
std::vector<double> timeUpdates(SOCKET client, TimedCapture& capture)
{
    std::vector<double> micros;
    std::vector<char> sink;
    for (int i = 0; i < kUpdates; ++i) {
        if (!sendAll(client, kIncrementalRequest, sizeof kIncrementalRequest))
            return {};
        std::this_thread::sleep_for(kSettle);
        capture.change();
        int64_t firstByteNs = 0;
        if (!readUpdate(client, sink, firstByteNs))
            return {};
        micros.push_back(double(firstByteNs - capture.changedNs()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    return micros;
}

// Serves one client as a session used to, over a plain socket: while no request is open it
// waits up to 16 ms at a time for one; with one open it looks for a frame and, finding none,
// sleeps 4 ms. An update carries the damaged row.
class PollingStandIn
{
public:
    PollingStandIn(FramePump& framePump, SOCKET connection) : pump(framePump), socket(connection)
    {
        pump.subscribe(&subscription, kCaptureIntervalUs);
        thread = std::thread([this] { run(); });
    }
    ~PollingStandIn()
    {
        stopping = true;
        thread.join();
        pump.unsubscribe(&subscription);
    }
    int64_t cpuNs() const { return cpu.load(); }

private:
    void run()
    {
        bool requestOpen = false;
        std::vector<char> update(size_t(kRowBytes), 0);
        update[3] = 1;                       // one rectangle
        update[4 + 5] = char(kWidth);        // its width
        update[4 + 7] = 1;                   // and height: the row
        char request[sizeof kIncrementalRequest];
        FrameHandOff handOff;
        while (!stopping) {
            cpu.store(threadCpuNs());
            if (!requestOpen) {
                WSAPOLLFD entry{socket, POLLRDNORM, 0};
                if (WSAPoll(&entry, 1, kClientSliceMs) > 0)
                    requestOpen = receive(socket, request, sizeof request);
                continue;
            }
            if (pump.collect(handOff, subscription.lastSerial).frame == nullptr) {
                std::this_thread::sleep_for(kFrameSlice);
                continue;
            }
            handOff.takeFrame()->release();
            requestOpen = !sendAll(socket, update.data(), kRowBytes);
        }
    }

    FramePump& pump;
    SOCKET socket;
    FrameSubscription subscription;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> cpu{0};
    std::thread thread;
};

// The CPU time a running session's thread has used so far, read on that thread.
int64_t sessionCpuNs(RfbProtocol& protocol)
{
    auto cpu = std::make_shared<std::atomic<int64_t>>(-1);
    protocol.postTask([cpu] { cpu->store(threadCpuNs()); });
    while (cpu->load() < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cpu->load();
}

// A frame pump over a timed capture.
struct TimedPump
{
    TimedPump()
    {
        auto plugin = std::make_unique<TimedCapture>();
        capture = plugin.get();
        pump.setCapture(std::move(plugin));
    }

    FramePump pump{Clock::steady()};
    TimedCapture* capture = nullptr;
};

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
    double idleCpuMsPerS = 0;
};

// Times the updates a server sends the client, then the CPU its thread uses, as cpuNs reads
// it, while the client stays idle with a request open; false when the stream failed.
template <typename CpuNs>
bool measure(Figures& figures, SOCKET client, TimedCapture& capture, CpuNs cpuNs)
{
    const std::vector<double> micros = timeUpdates(client, capture);
    if (micros.empty() || !sendAll(client, kIncrementalRequest, sizeof kIncrementalRequest))
        return false;
    figures.medianUs = micros[micros.size() / 2];
    figures.p99Us = micros[micros.size() * 99 / 100];
    std::this_thread::sleep_for(kSettle);
    const int64_t before = cpuNs();
    std::this_thread::sleep_for(kIdleSpan);
    figures.idleCpuMsPerS =
        double(cpuNs() - before) / 1e6 / std::chrono::duration<double>(kIdleSpan).count();
    return true;
}

// The real session over a TCP link, its client greeting it as a plain RFB 3.8 client and
// taking the first frame before the measures.
bool measureSession(Figures& figures)
{
    TimedPump timed;
    TcpLinkListener listener{Clock::steady()};
    QTcpSocket client;
    ILink* link = connectThroughListener(listener, client);
    if (link == nullptr)
        return false;
    RfbProtocol protocol(std::unique_ptr<ILink>(link), nullptr, &timed.pump, {}, Clock::steady());
    protocol.setFrameInterval(kCaptureIntervalUs);
    Session session(&protocol);
    link->moveToThread(&session);
    session.start();

    const SOCKET socket = descriptorOf(client);
    char greeting[64];
    const char setEncodingsAndRequest[] = {2, 0, 0, 1, 0, 0, 0, 0, // Raw only
                                           3, 0, 0, 0, 0, 0, 0, kWidth, 0, kHeight};
    std::vector<char> sink;
    int64_t firstByteNs = 0;
    bool ready = receive(socket, greeting, 12) && sendAll(socket, "RFB 003.008\n", 12)
        && receive(socket, greeting, 2) && sendAll(socket, "\x01", 1)
        && receive(socket, greeting, 4) && sendAll(socket, "\x01", 1)
        && receive(socket, greeting, 24);
    ready = ready && receive(socket, greeting, uint8_t(greeting[23]))
        && sendAll(socket, setEncodingsAndRequest, sizeof setEncodingsAndRequest)
        && readUpdate(socket, sink, firstByteNs)
        && measure(figures, socket, *timed.capture, [&] { return sessionCpuNs(protocol); });
    session.requestStop();
    session.wait();
    return ready;
}

// The stand-in over a plain socket pair.
bool measureStandIn(Figures& figures)
{
    TimedPump timed;
    QTcpServer server;
    QTcpSocket client;
    if (!server.listen(QHostAddress::LocalHost))
        return false;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!client.waitForConnected(kLoopbackWaitMs) || !server.waitForNewConnection(kLoopbackWaitMs))
        return false;
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    PollingStandIn standIn(timed.pump, descriptorOf(*accepted));
    return measure(figures, descriptorOf(client), *timed.capture,
                   [&] { return standIn.cpuNs(); });
}

void BM_SessionWakeAgainstPolling(benchmark::State& state)
{
    ensureApplication();
    Figures session;
    Figures polling;
    for (auto _ : state) {
        if (!measureStandIn(polling) || !measureSession(session)) {
            state.SkipWithError("a loopback stream failed");
            return;
        }
    }
    state.counters["publish_to_byte_median_us"] = session.medianUs;
    state.counters["publish_to_byte_p99_us"] = session.p99Us;
    state.counters["polling_median_us"] = polling.medianUs;
    state.counters["polling_p99_us"] = polling.p99Us;
    state.counters["median_to_polling"] = session.medianUs / polling.medianUs;
    state.counters["p99_to_polling"] = session.p99Us / polling.p99Us;
    state.counters["idle_cpu_ms_per_s"] = session.idleCpuMsPerS;
    state.counters["polling_idle_cpu_ms_per_s"] = polling.idleCpuMsPerS;
    state.counters["idle_cpu_to_polling"] = session.idleCpuMsPerS / polling.idleCpuMsPerS;
    state.SetLabel("64x48 Raw, one row per update, pulled over 127.0.0.1");
}

BENCHMARK(BM_SessionWakeAgainstPolling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vonari
