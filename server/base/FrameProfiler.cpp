/*
 * Turns the flight recorder's ring into a periodic text report. A session's tick() enters
 * advance(), where one caller at a time arms the profiler or, once the window is over, calls
 * report(). That drains the ring from the saved cursor into a fresh Window, whose sample lists
 * summarize() sorts and the append functions print. The cursor, the window's start and the
 * unwritable baseline carry over between reports; the flag taken in advance() guards them, so a
 * direct call to report() must not run beside another turn.
 */
#include "base/FrameProfiler.h"

#include "base/FlightClock.h"
#include "base/FlightKind.h"
#include "base/FlightRecord.h"
#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "base/Profiling.h"
#include "base/TimeUnits.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

namespace Vonari {

namespace {

// Kinds numbered up to Input carry timings, and the number itself indexes the arrays below, so a
// timed kind placed after Input would not be counted as one.
constexpr size_t kSpanKinds = static_cast<size_t>(FlightKind::Input) + 1;
// The link's figures whose distributions the report shows, by kind: queue, onlink, onscreen, rtt.
constexpr size_t kFirstSampledKind = static_cast<size_t>(FlightKind::Queue);
constexpr size_t kSampledKinds = static_cast<size_t>(FlightKind::Rtt) + 1 - kFirstSampledKind;
constexpr size_t kRecordsPerPass = 512;

void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& text, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf uses up the list it is given, so the measuring pass gets a copy and the arguments
    // stay fresh for the writing pass.
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        const size_t at = text.size();
        // One byte more than the length, because vsnprintf ends with a null; the last resize cuts
        // it off again.
        text.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(length) + 1, format, arguments);
        text.resize(at + static_cast<size_t>(length));
    }
    va_end(arguments);
}

// uint64_t is unsigned long on some platforms, while %llu wants unsigned long long, and the format
// attribute lets the compiler check that.
unsigned long long wide(uint64_t figure)
{
    return figure;
}

// What the records of one report window add up to.
struct Window
{
    std::array<std::vector<uint32_t>, kSpanKinds> wallNs;
    std::array<std::vector<uint32_t>, kSpanKinds> cpuNs;
    std::array<std::vector<uint32_t>, kSampledKinds> sampled;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> gapsUs;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t dropped = 0;
    uint64_t wholeScreen = 0;
    uint64_t capped = 0;
    uint64_t deferredRects = 0;
    uint64_t tilesSent = 0;
    uint64_t tilesNamed = 0;
    uint64_t unwritable = 0; // the last figure seen, so far the previous report's
    uint32_t linkRate = 0;
    // Starts empty in each window, so n frames give n - 1 gaps and the pause across two windows
    // counts in neither.
    std::optional<uint64_t> previousFrameNs;

    void take(const FlightRecord& record);
    // Does no range check: the kind must lie from Queue to Rtt.
    std::vector<uint32_t>& samples(FlightKind kind)
    {
        return sampled[static_cast<size_t>(kind) - kFirstSampledKind];
    }
};

void Window::take(const FlightRecord& record)
{
    if (record.kind < kSpanKinds) {
        wallNs[record.kind].push_back(record.wallNs);
        cpuNs[record.kind].push_back(record.cpuNs);
        return;
    }
    // Below the first sampled kind the unsigned difference wraps past the end.
    if (const size_t sample = size_t{record.kind} - kFirstSampledKind; sample < kSampledKinds) {
        sampled[sample].push_back(record.value);
        return;
    }
    switch (static_cast<FlightKind>(record.kind)) {
    case FlightKind::Frame:
        ++frames;
        bytes += record.value;
        sizes.push_back(record.value);
        // Sessions write their frames from threads of their own, so a frame may carry an
        // instant a little before the one written just ahead of it: that gap counts as 0.
        if (previousFrameNs)
            gapsUs.push_back(
                saturateU32(static_cast<int64_t>(record.startNs - *previousFrameNs) / 1000));
        // Set even when the instant went back: frames at 10, 9 and 12 ms give gaps of 0 and 3 ms.
        previousFrameNs = record.startNs;
        break;
    case FlightKind::Dropped:
        ++dropped;
        break;
    case FlightKind::Refresh:
        ++wholeScreen;
        break;
    case FlightKind::Deferred:
        ++capped;
        deferredRects += record.value;
        break;
    case FlightKind::TileSent:
        tilesSent += record.value;
        break;
    case FlightKind::TileNamed:
        tilesNamed += record.value;
        break;
    case FlightKind::Unwritable:
        // The figure is cumulative, so the latest replaces the one before instead of adding to it;
        // report() takes the difference.
        unwritable = record.value;
        break;
    case FlightKind::LinkRate:
        linkRate = record.value;
        break;
    default:
        break;
    }
}

// Every line after the first is indented by 11 spaces, and its label takes 10 columns.
void appendMilliseconds(std::string& text, const char* label, const Distribution& us)
{
    appendf(text, "           %-10sp50 %6.2fms  p95 %6.2fms  max %6.2fms\n", label,
            us.median / 1000.0, us.p95 / 1000.0, us.max / 1000.0);
}

void appendKilobytes(std::string& text, const char* label, const Distribution& bytes)
{
    appendf(text, "           %-10sp50 %6uKB  p95 %6uKB  max %6uKB\n", label, bytes.median >> 10,
            bytes.p95 >> 10, bytes.max >> 10);
}

void appendFirstLine(std::string& text, const Window& window, uint64_t elapsedMs, uint64_t lost)
{
    appendf(text, "[profile] %llu frames in %.2fs", wide(window.frames), elapsedMs / 1000.0);
    // A window under one millisecond has no rate to divide by. 300 frames in 5000 ms give 300 *
    // 1000 / 5000 = 60 fps.
    if (elapsedMs > 0)
        appendf(text, " (%.2f fps, %.2f MB/s)", window.frames * 1000.0 / elapsedMs,
                window.bytes / 1048576.0 * 1000.0 / elapsedMs);
    if (window.dropped != 0)
        appendf(text, ", %llu dropped", wide(window.dropped));
    if (window.wholeScreen != 0)
        appendf(text, ", %llu WHOLE-SCREEN", wide(window.wholeScreen));
    if (window.capped != 0)
        appendf(text, ", %llu capped (%llu rects deferred)", wide(window.capped),
                wide(window.deferredRects));
    if (lost != 0)
        appendf(text, ", %llu rows LOST", wide(lost));
    text += '\n';
}

void appendTiles(std::string& text, const Window& window)
{
    // Past this check the sum below is above zero and can divide: 10 sent and 30 named show 75.00%
    // reused.
    if (window.tilesSent == 0 && window.tilesNamed == 0)
        return;
    appendf(text, "           tiles     %llu sent, %llu named (%.2f%% reused)\n",
            wide(window.tilesSent), wide(window.tilesNamed),
            window.tilesNamed * 100.0 / static_cast<double>(window.tilesSent + window.tilesNamed));
}

// Only a window with two frames or more has a gap to show.
void appendFrameBlock(std::string& text, Window& window, const Distribution& queue,
                      const Distribution& rtt)
{
    if (window.gapsUs.empty())
        return;
    appendMilliseconds(text, "gap", summarize(window.gapsUs));
    appendKilobytes(text, "size", summarize(window.sizes));
    if (queue.count != 0)
        appendKilobytes(text, "queue", queue);
    const Distribution onLink = summarize(window.samples(FlightKind::OnLink));
    const Distribution onScreen = summarize(window.samples(FlightKind::OnScreen));
    appendf(text,
            "           waited    on link p50 %6.2fms max %6.2fms   on screen p50 %6.2fms max "
            "%6.2fms\n",
            onLink.median / 1000.0, onLink.max / 1000.0, onScreen.median / 1000.0,
            onScreen.max / 1000.0);
    if (rtt.count != 0)
        appendMilliseconds(text, "rtt", rtt);
}

void appendStages(std::string& text, Window& window)
{
    for (size_t kind = 0; kind < kSpanKinds; ++kind) {
        if (window.wallNs[kind].empty())
            continue;
        const Distribution took = summarize(window.wallNs[kind]);
        // Sorted apart from the wall times, so the two medians may come from different spans.
        const Distribution busy = summarize(window.cpuNs[kind]);
        appendf(text, "           %-9s took %7uus  p95 %7uus  max %7uus  busy %7uus  n=%llu\n",
                kFlightKindNames[kind], took.median / 1000, took.p95 / 1000, took.max / 1000,
                busy.median / 1000, wide(took.count));
    }
}

} // namespace

Distribution summarize(std::vector<uint32_t>& samples)
{
    Distribution summary;
    if (samples.empty())
        return summary;
    std::ranges::sort(samples);
    const size_t n = samples.size();
    summary.count = n;
    // The 64-bit start value keeps the sum from wrapping at 32 bits.
    summary.mean = static_cast<double>(std::accumulate(samples.begin(), samples.end(), uint64_t{0}))
                 / static_cast<double>(n);
    // For 10, 20, 30, 40 this is index 2, the upper middle value 30; the p95 is index 380 / 100 =
    // 3, which is 40.
    summary.median = samples[n / 2];
    summary.p95 = samples[std::min(n * 95 / 100, n - 1)];
    summary.max = samples.back();
    return summary;
}

FrameProfiler::FrameProfiler(std::function<uint64_t()> flightClock)
    : clock(std::move(flightClock))
{
}

FrameProfiler& FrameProfiler::instance()
{
    // Never deleted, so a session thread still ticking while the process exits finds it alive.
    static FrameProfiler& profiler = *new FrameProfiler(flightNowNs);
    return profiler;
}

void FrameProfiler::tick()
{
    instance().advance();
}

void FrameProfiler::advance()
{
    // Profiling is checked first, or a disabled turn would take the flag and leave it set. The
    // acquire pairs with the release below, so this turn sees what the last one wrote to the plain
    // members.
    if (!profilingEnabled || busy.test_and_set(std::memory_order_acquire))
        return;
    const uint64_t now = clock();
    if (!armed) {
        armed = true;
        windowStartNs = now;
        cursor = FlightRecorder::instance().newestSeq();
    } else if ((now - windowStartNs) / uint64_t(kNsPerMs) >= kWindowMs) {
        std::string text = report();
        // Its lines go out as one block, which no other line can split; the log adds the
        // last newline.
        text.pop_back();
        // The flag is still held here, so while the output is slow other sessions skip their turn.
        logLine(LogStream::output, text);
    }
    busy.clear(std::memory_order_release);
}

std::string FrameProfiler::report()
{
    // Read once, before the ring: this instant ends the window and starts the next, so no time
    // falls between the two.
    const uint64_t now = clock();
    Window window;
    // With no Unwritable record in the window the figure stays at the baseline, and the difference
    // shown is 0.
    window.unwritable = unwritableBaseline;
    FlightCursor reading{cursor, 0};
    std::array<FlightRecord, kRecordsPerPass> batch;
    const FlightRecorder& recorder = FlightRecorder::instance();
    while (const size_t taken = recorder.read(reading, batch)) {
        for (const FlightRecord& record : std::span(batch).first(taken))
            window.take(record);
    }
    cursor = reading.seq;
    const uint64_t elapsedMs = (now - windowStartNs) / uint64_t(kNsPerMs);
    windowStartNs = now;

    std::string text;
    appendFirstLine(text, window, elapsedMs, reading.lost);
    const Distribution queue = summarize(window.samples(FlightKind::Queue));
    const Distribution rtt = summarize(window.samples(FlightKind::Rtt));
    if (queue.count != 0 || rtt.count != 0 || window.linkRate != 0) {
        // The unwritable share is microseconds over milliseconds: 50000 us blocked in 5000 ms give
        // 50000 / 10 / 5000 = 1.000%.
        appendf(text, "           link      queued %uKB  delivering %uKB/s  rtt %ums",
                queue.median >> 10, window.linkRate, rtt.median / 1000);
        // A new link starts its cumulative figure afresh, below the old baseline.
        if (elapsedMs > 0 && window.unwritable >= unwritableBaseline)
            appendf(text, "  unwritable %.3f%%",
                    (window.unwritable - unwritableBaseline) / 10.0 / elapsedMs);
        text += '\n';
    }
    // Moved only after the line above has used the old value, and also when the figure fell, so
    // that the next window measures from the new link's own count.
    unwritableBaseline = window.unwritable;
    appendTiles(text, window);
    appendFrameBlock(text, window, queue, rtt);
    appendStages(text, window);
    return text;
}

} // namespace Vonari
