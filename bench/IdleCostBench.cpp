#include "core/Server.h"
#include "core/ServerPlatform.h"
#include "core/ServerSettings.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFrames.h"
#include "support/ListenerPort.h"
#include "support/RfbWireClient.h"
#include "support/ScriptedCapture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <dirent.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What our server spends while a client waits with a request outstanding and nothing changes:
// every thread's processor time and wake-ups per second, and per wake-up. Every update of an
// incremental pull pays this for the time it waits for the screen to change. The floor beside
// it is the same waits with no work around them, in the same run: threads that wake as the
// frame loop (4 ms for a frame), the capture thread (its paced wait, then a grab that blocks
// 5 ms for the next frame) and the server's two 16 ms timers do, and do nothing else. ours/floor
// tells what our turns add to the wake-ups themselves. The floor's threads run beside ours, so
// that both see the same load.
// Usage: IdleCostBench [seconds]: three spans of that length (default 1), the best one shown.

namespace Vonari {
namespace {

constexpr int kGrabWaitMs = 5;
constexpr int64_t kFrameIntervalUs = 16'667;
constexpr int kFrameWaitUs = 4'000;
constexpr int kTimerMs = 16;
constexpr int kSpans = 3;
constexpr int kSetUpMs = 10'000;

using Steady = std::chrono::steady_clock;

// A screen that never changes, grabbed as a screen grabber does: blocking for the next frame.
class StillCapture final : public ScriptedCapture
{
public:
    StillCapture()
    {
        Turn still;
        still.size = {kFrameWidth, kFrameHeight};
        setIdle(still);
        Turn first = still;
        first.damage.add({0, 0, kFrameHeight, kFrameWidth});
        push(std::move(first));
    }

    Region grab() override
    {
        if (grabs() > 0) {
            std::unique_lock lock(grabMutex);
            never.wait_for(lock, std::chrono::milliseconds(kGrabWaitMs));
        }
        return ScriptedCapture::grab();
    }

private:
    std::mutex grabMutex;
    std::condition_variable never;
};

// One thread's processor time and context switches, as the kernel counts them.
struct ThreadUse
{
    std::string name;
    int64_t cpuNs = 0;
    int64_t switches = 0; // voluntary and involuntary: each is a sleep or a preemption
};

pid_t currentTid()
{
    return pid_t(gettid());
}

int64_t threadCpuNs(pid_t tid)
{
    // The kernel's per-thread CPU clock of another thread of this process.
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6);
    timespec used{};
    if (clock_gettime(clock, &used) != 0)
        return 0;
    return int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

std::map<pid_t, ThreadUse> threadUses()
{
    std::map<pid_t, ThreadUse> uses;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return uses;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = pid_t(std::atoi(entry->d_name));
        if (tid <= 0)
            continue;
        ThreadUse use;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream(base + "/comm") >> use.name;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos)
                use.switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
        use.cpuNs = threadCpuNs(tid);
        uses[tid] = use;
    }
    closedir(tasks);
    return uses;
}

// What a set of threads used in one span.
struct Use
{
    std::map<pid_t, ThreadUse> threads;
    double cpuMs() const
    {
        double total = 0;
        for (const auto& [tid, use] : threads)
            total += double(use.cpuNs) / 1e6;
        return total;
    }
    double wakeUps() const
    {
        double total = 0;
        for (const auto& [tid, use] : threads)
            total += double(use.switches);
        return total;
    }
};

struct Span
{
    double seconds = 0;
    Use ours;
    Use floor;
};

// Runs the main thread's event loop for the span and takes what each thread used: the floor's
// threads apart, the client's left out, every other one ours.
Span measureSpan(double seconds, pid_t client, const std::vector<pid_t>& floorThreads)
{
    const std::map<pid_t, ThreadUse> before = threadUses();
    const auto start = Steady::now();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(int64_t(seconds * 1000)), &loop,
                       &QEventLoop::quit);
    loop.exec();
    Span span;
    span.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    for (const auto& [tid, after] : threadUses()) {
        if (tid == client)
            continue;
        const auto was = before.find(tid);
        ThreadUse use = after;
        if (was != before.end()) {
            use.cpuNs -= was->second.cpuNs;
            use.switches -= was->second.switches;
        }
        const bool bare = std::find(floorThreads.begin(), floorThreads.end(), tid)
            != floorThreads.end();
        (bare ? span.floor : span.ours).threads[tid] = use;
    }
    return span;
}

double ratio(const Span& span)
{
    return span.ours.cpuMs() / std::max(span.floor.cpuMs(), 1e-9);
}

void printUse(const char* who, const Use& use, double seconds)
{
    std::printf("%-6s %8.2f ms cpu/s %8.0f wake-ups/s %7.2f us cpu/wake-up  (%.3f ms of each "
                "update's cpu at 60 upd/s)\n",
                who, use.cpuMs() / seconds, use.wakeUps() / seconds,
                use.wakeUps() > 0 ? use.cpuMs() * 1e3 / use.wakeUps() : 0.0,
                use.cpuMs() / seconds / 60);
    for (const auto& [tid, thread] : use.threads) {
        if (thread.switches == 0 && thread.cpuNs == 0)
            continue;
        std::printf("  %-16s %6d %8.2f ms cpu/s %8.0f wake-ups/s %7.2f us cpu/wake-up\n",
                    thread.name.c_str(), int(tid), double(thread.cpuNs) / 1e6 / seconds,
                    double(thread.switches) / seconds,
                    thread.switches > 0 ? double(thread.cpuNs) / 1e3 / double(thread.switches)
                                        : 0.0);
    }
}

// The floor: the waits alone, each thread sleeping as its counterpart in ours does, beside
// ours in the same process and under the same load.
class BareWaits
{
public:
    BareWaits()
    {
        threads.emplace_back([this] { run(&BareWaits::frameLoop); });
        threads.emplace_back([this] { run(&BareWaits::capture); });
        timers.start();
        std::unique_lock lock(mutex);
        started.wait(lock, [this] { return tids.size() == 2 && timerTid != 0; });
    }
    ~BareWaits()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        timers.quit();
        timers.wait();
    }

    std::vector<pid_t> threadIds() const
    {
        std::lock_guard lock(mutex);
        std::vector<pid_t> ids = tids;
        ids.push_back(timerTid);
        return ids;
    }

private:
    // The server's two 16 ms timers, on an event loop of their own.
    class TimerThread final : public QThread
    {
    public:
        explicit TimerThread(BareWaits& owner) : owner(owner) {}

    protected:
        void run() override
        {
            QTimer display;
            QTimer cursor;
            for (QTimer* timer : {&display, &cursor}) {
                QObject::connect(timer, &QTimer::timeout, [] {});
                timer->start(kTimerMs);
            }
            {
                std::lock_guard lock(owner.mutex);
                owner.timerTid = currentTid();
            }
            owner.started.notify_all();
            exec();
        }

    private:
        BareWaits& owner;
    };

    void run(void (BareWaits::*body)(std::unique_lock<std::mutex>&))
    {
        std::unique_lock lock(mutex);
        tids.push_back(currentTid());
        started.notify_all();
        (this->*body)(lock);
    }
    // Wakes every 4 ms, as a session with a request open and no frame does.
    void frameLoop(std::unique_lock<std::mutex>& lock)
    {
        while (!stopping)
            changed.wait_for(lock, std::chrono::microseconds(kFrameWaitUs));
    }
    // Paced at 60 frames a second; each frame's grab blocks 5 ms for a change that never comes.
    void capture(std::unique_lock<std::mutex>& lock)
    {
        auto next = Steady::now();
        while (!stopping) {
            next += std::chrono::microseconds(kFrameIntervalUs);
            changed.wait_until(lock, next);
            changed.wait_for(lock, std::chrono::milliseconds(kGrabWaitMs));
        }
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable started;
    bool stopping = false;
    std::vector<pid_t> tids;
    pid_t timerTid = 0;
    std::vector<std::thread> threads;
    TimerThread timers{*this};
};

int run(double seconds)
{
    ServerPlatform platform;
    platform.createCapture = [](const SharedCaptureTarget&) {
        return std::make_unique<StillCapture>();
    };
    LaneServer lanes{Clock::steady()};
    Server server(std::move(platform), ServerSettings{}, lanes, 0, Clock::steady());
    auto* listener = new TcpLinkListener(Clock::steady());
    server.addListener(listener);
    if (!server.start()) {
        std::puts("our server did not start");
        return 1;
    }

    // The client on a thread of its own, left out of the figures: it takes the first whole
    // screen, asks for changes, and waits.
    std::atomic<int> ready{0}; // 1 set up, -1 failed
    std::atomic<pid_t> clientTid{0};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    const uint16_t port = listenerPort(*listener);
    std::thread client([&] {
        clientTid = currentTid();
        RfbWireClient wire;
        const bool ok = wire.connectTo(port) && wire.readServerVersion() && wire.sendVersion()
            && wire.chooseNoSecurity() && wire.sendClientInit() && wire.readServerInit()
            && wire.requestFullUpdate(RfbEncoding::Raw)
            && wire.readUpdate(INT64_MAX) == UpdateRead::Whole && wire.requestUpdate(true);
        ready = ok ? 1 : -1;
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
    });
    const auto deadline = Steady::now() + std::chrono::milliseconds(kSetUpMs);
    while (ready == 0 && Steady::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    int result = 1;
    if (ready == 1) {
        BareWaits bare;
        const std::vector<pid_t> floorThreads = bare.threadIds();
        // The session goes back to its wait once the request is in.
        measureSpan(0.1, clientTid, floorThreads);
        Span best;
        for (int i = 0; i < kSpans; ++i) {
            const Span span = measureSpan(seconds, clientTid, floorThreads);
            if (i == 0 || ratio(span) < ratio(best))
                best = span;
        }
        std::printf("%dx%d still screen, one Raw client with an incremental request outstanding; "
                    "the floor's threads beside ours; the span with the lowest ratio of %d of "
                    "%.1f s\n",
                    kFrameWidth, kFrameHeight, kSpans, seconds);
        printUse("ours", best.ours, best.seconds);
        printUse("floor", best.floor, best.seconds);
        std::printf("ours/floor %.2f cpu/s\n", ratio(best));
        result = 0;
    } else {
        std::puts("the client did not set up");
    }
    server.stop();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    client.join();
    return result;
}

} // namespace
} // namespace Vonari

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (argc > 2 || seconds <= 0) {
        std::fputs("usage: IdleCostBench [seconds]\n", stderr);
        return 2;
    }
    return Vonari::run(seconds);
}
