// One RFB client whose every byte is the input, played against a real session over the
// in-memory link, with the test pattern behind a frame pump and no server.
//
// The input: a control byte, an options byte, one length byte per cut, then the client's bytes.
//   control bits 0-1  cuts (0..3): the client's bytes arrive in up to four chunks, each cut
//                     one as long as its length byte, the last one with the rest;
//   control bit 2     the pattern moves on one tick after each chunk, so there is damage;
//   control bit 3     before the client goes, its clock runs past every time-out;
//   control bits 4-5  the pattern's size (kPatternSizes);
//   options byte      one switch of the options record per bit (kOptionSwitches).
// The next chunk arrives only once the session has taken all it can of the previous ones, so
// partial messages are met the same way on every run. Then the client closes its end.
//
// Nothing waits in real time: every clock the session reads stands still until the harness
// moves it, but for the pump's, which a wait of the session's for a frame runs on to its end.
// An input whose session does not end within kInputLimit aborts, which libFuzzer reports with
// the input.

#include "FuzzInput.h"

#include "support/MemoryLink.h"

#include "base/Clock.h"
#include "base/ServerOptions.h"
#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/ServerSettings.h"
#include "core/Session.h"
#include "core/TestPatternCapture.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

using Steady = std::chrono::steady_clock;

constexpr auto kInputLimit = std::chrono::seconds(5);
// A waiter's longest sleep: a wake-up lost to a race costs no more.
constexpr auto kWaitCap = std::chrono::milliseconds(1);
// Readings of the clock by the session thread, with no byte taken between the first and the
// last, that show the session waits for bytes that will never come. Each turn of every loop
// of the session reads the time before it waits; one reading may come from a turn that began
// before the harness looked.
constexpr uint64_t kSettledTurns = 3;
constexpr int64_t kStartNs = 1'000'000'000;
// Past the handshake's time-out, the longest of the session's.
constexpr int64_t kPastEveryTimeoutNs =
    int64_t{RfbProtocol::kHandshakeTimeoutMs + 1000} * 1'000'000;

[[noreturn]] void hang(const char* what)
{
    std::fprintf(stderr, "SessionFuzzer: %s within %lld s\n", what,
                 static_cast<long long>(kInputLimit.count()));
    std::abort();
}

// The times the session and what it reads run on, standing still until something moves them,
// and what the harness learns from them of the session thread's progress: each reading the
// session thread takes is one turn of one of its loops. While the harness waits for turns, the
// session thread's waits return at once, as spurious wake-ups, so that it turns fast.
//
// One mutex guards it all; a waiter's lock is always taken before it, never after.
class Timeline
{
public:
    class Track final : public Clock
    {
    public:
        Track(Timeline& timeline, bool sessionWaitsElapse)
            : timeline(timeline), sessionWaitsElapse(sessionWaitsElapse)
        {
        }

        int64_t nowNs() override { return timeline.read(*this); }
        void wait(MutexLock& waiterLock, std::condition_variable& cv, int64_t,
                  int64_t deadlineNs) override
        {
            timeline.wait(*this, waiterLock, cv, deadlineNs);
        }

    private:
        friend class Timeline;

        Timeline& timeline;
        // A wait of the session thread lets the time run to its deadline, as in a real wait that
        // nothing ends early.
        const bool sessionWaitsElapse;
        int64_t now = kStartNs;
    };

    Timeline() { waiters.reserve(4); }

    // Called on the session thread before it runs anything else.
    void watchThisThread()
    {
        std::lock_guard lock(mutex);
        sessionThread = std::this_thread::get_id();
    }

    // Called on the session thread after its last act on the protocol.
    void sessionEnded()
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    void advance(Track& clock, int64_t ns)
    {
        std::lock_guard lock(mutex);
        clock.now += ns;
        wakeWaiters();
    }

    // Until the session thread has read a clock count more times, or has ended; false when the
    // deadline came first.
    bool awaitTurns(uint64_t count, Steady::time_point deadline)
    {
        std::unique_lock lock(mutex);
        const uint64_t target = turns + count;
        return hurried(lock, deadline, [&] { return turns >= target || ended; });
    }

    // Until the session thread has ended; false when the deadline came first.
    bool awaitEnd(Steady::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return hurried(lock, deadline, [&] { return ended; });
    }

    // Until any thread has read a clock after the reading counted seen, which every waiter
    // does within kWaitCap; false when the deadline came first.
    bool awaitReadingAfter(uint64_t seen, Steady::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return readings > seen; });
    }

    uint64_t readingCount()
    {
        std::lock_guard lock(mutex);
        return readings;
    }

    bool hasEnded()
    {
        std::lock_guard lock(mutex);
        return ended;
    }

private:
    int64_t read(const Track& clock)
    {
        std::lock_guard lock(mutex);
        ++readings;
        if (std::this_thread::get_id() == sessionThread)
            ++turns;
        changed.notify_all();
        return clock.now;
    }

    void wait(Track& clock, MutexLock& waiterLock, std::condition_variable& cv,
              int64_t deadlineNs)
    {
        bool returnAtOnce = false;
        {
            std::lock_guard lock(mutex);
            if (std::this_thread::get_id() == sessionThread && clock.sessionWaitsElapse) {
                clock.now = std::max(clock.now, deadlineNs);
                wakeWaiters();
                returnAtOnce = true;
            } else if (std::this_thread::get_id() == sessionThread && hurry) {
                returnAtOnce = true;
            } else {
                waiters.push_back(&cv);
            }
        }
        if (returnAtOnce) {
            // Still a wait: others get the waiter's lock meanwhile.
            waiterLock.native().unlock();
            std::this_thread::yield();
            waiterLock.native().lock();
            return;
        }
        cv.wait_for(waiterLock.native(), kWaitCap);
        std::lock_guard lock(mutex);
        waiters.erase(std::find(waiters.begin(), waiters.end(), &cv));
    }

    template <typename Done>
    bool hurried(std::unique_lock<std::mutex>& lock, Steady::time_point deadline, Done done)
    {
        hurry = true;
        wakeWaiters();
        const bool result = changed.wait_until(lock, deadline, done);
        hurry = false;
        return result;
    }

    // Caller holds mutex. Each waiter's condition variable outlives its wait, which has it listed.
    void wakeWaiters()
    {
        for (std::condition_variable* cv : waiters)
            cv->notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t readings = 0;
    uint64_t turns = 0;
    std::thread::id sessionThread;
    bool hurry = false;
    bool ended = false;
    std::vector<std::condition_variable*> waiters;
};

struct PatternSize
{
    int32_t width;
    int32_t height;
};

// Small, with sizes that leave partial tiles and rows, and a single pixel.
constexpr PatternSize kPatternSizes[] = {{64, 48}, {33, 17}, {130, 70}, {1, 1}};

using OptionSwitch = void (*)(ServerOptions&);

// The options a session reads, one bit of the options byte each; later switches win.
constexpr OptionSwitch kOptionSwitches[] = {
    [](ServerOptions& o) { o.productProtocol = true; },
    [](ServerOptions& o) { o.invertUpdateMode = true; },
    [](ServerOptions& o) { o.clipboardSync = true; },
    [](ServerOptions& o) { o.forceFormat = ForceFormat::Rgb555; },
    [](ServerOptions& o) {
        o.forceFormat = ForceFormat::Rgb222;
        o.forceFormatDither = true;
    },
    [](ServerOptions& o) { o.grayMode = o.grayRed = o.grayGreen = o.grayBlue = true; },
    [](ServerOptions& o) { o.nightMode = o.quantize = true; },
    [](ServerOptions& o) {
        o.colorMatrixEnabled = true;
        o.colorMatrix = {{{0.5f, -0.56f, -0.94f, 255}, {-0.78f, 0.72f, -0.94f, 255},
                          {-0.78f, -0.56f, 0.34f, 255}}};
        o.jpegQuality = 40;
        o.chroma420 = true;
    },
};

constexpr size_t kMostChunks = 4;

// What the input asks for.
struct Script
{
    bool tickAfterChunks = false;
    bool timeOut = false;
    PatternSize size{};
    uint8_t optionBits = 0;
    std::array<std::span<const uint8_t>, kMostChunks> chunks{};
    size_t chunkCount = 0;

    static Script read(std::span<const uint8_t> bytes)
    {
        FuzzInput input(bytes);
        Script script;
        const uint8_t control = input.take();
        script.optionBits = input.take();
        script.tickAfterChunks = (control & 4) != 0;
        script.timeOut = (control & 8) != 0;
        script.size = kPatternSizes[(control >> 4) & 3];
        script.chunkCount = input.cut(control & 3, script.chunks);
        return script;
    }

    void applyOptions(ServerOptions& settings) const
    {
        for (size_t bit = 0; bit < std::size(kOptionSwitches); ++bit) {
            if (optionBits & (1u << bit))
                kOptionSwitches[bit](settings);
        }
    }
};

// One session from start to end. Members go from the last up: the session thread is joined
// before the protocol goes, the protocol unsubscribes before the pump goes, the timeline is last.
class SessionRun
{
public:
    SessionRun(const Script& script, const SessionSettings& settings)
        : script(script)
        , deadline(Steady::now() + kInputLimit)
        , pump(frameTime)
        , link(new MemoryLink(true, nullptr, clientTime))
        , peer(link->peer())
        , protocol(std::unique_ptr<ILink>(link), nullptr, &pump, settings, clientTime)
        , session(&protocol)
    {
        auto pattern = std::make_unique<TestPatternCapture>(script.size.width, script.size.height,
                                                            patternTime);
        pattern->start();
        pump.setCapture(std::move(pattern));
        QObject::connect(
            &session, &QThread::started, &session, [this] { timeline.watchThisThread(); },
            Qt::DirectConnection);
        QObject::connect(
            &session, &QThread::finished, &session, [this] { timeline.sessionEnded(); },
            Qt::DirectConnection);
    }

    void play()
    {
        // The first frame is there before the client speaks, so a first request always finds it.
        awaitFrame();
        link->moveToThread(&session);
        session.start();
        for (size_t i = 0; i < script.chunkCount && !timeline.hasEnded(); ++i) {
            const std::span<const uint8_t> chunk = script.chunks[i];
            peer.feed(QByteArray(reinterpret_cast<const char*>(chunk.data()),
                                 qsizetype(chunk.size())));
            settle();
            if (script.tickAfterChunks) {
                // The pump's time moves too, so that its next capture is due.
                timeline.advance(patternTime, TestPatternCapture::kTickNs);
                timeline.advance(frameTime, TestPatternCapture::kTickNs);
                ++frameSerial;
                awaitFrame();
                settle();
            }
        }
        if (script.timeOut) {
            timeline.advance(clientTime, kPastEveryTimeoutNs);
            settle();
        }
        peer.closeFromPeer();
        if (!timeline.awaitEnd(deadline))
            hang("the session did not end after its client closed");
    }

private:
    // Until the session has taken every byte it can and waits for more, or has ended.
    void settle()
    {
        for (;;) {
            const size_t unread = peer.unreadBytes();
            if (!timeline.awaitTurns(kSettledTurns, deadline))
                hang("the session did not come round to wait for its client");
            // What the server wrote is of no interest; dropping it bounds an input's memory.
            peer.takeWritten();
            if (timeline.hasEnded() || peer.unreadBytes() == unread)
                return;
        }
    }

    // Until the pump has published frameSerial.
    void awaitFrame()
    {
        for (;;) {
            const uint64_t seen = timeline.readingCount();
            if (pump.waitForFrame(frameSerial - 1, 0))
                return;
            if (!timeline.awaitReadingAfter(seen, deadline))
                hang("the pump did not publish the pattern's frame");
        }
    }

    const Script& script;
    const Steady::time_point deadline;
    uint64_t frameSerial = 1;
    Timeline timeline;
    Timeline::Track clientTime{timeline, false}; // the protocol's time-outs and the link's waits
    Timeline::Track frameTime{timeline, true};   // the pump's pacing and the session's frame waits
    Timeline::Track patternTime{timeline, false};
    FramePump pump{Clock::steady()};
    MemoryLink* link; // the protocol's; gone once the session has ended
    MemoryPeer peer;
    RfbProtocol protocol;
    Session session;
};

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    const Script script = Script::read({data, size});
    ServerOptions options;
    script.applyOptions(options);
    SessionRun(script, ServerSettings::from(options).session).play();
    return 0;
}
