/*
 * Checks the text of the frame profiler's reports and the statistics behind them. The tests move a
 * clock of their own, push records with chosen times and values into the flight recorder's ring,
 * and compare the whole report with an expected string. A window begins when the profiler is first
 * advanced with profiling enabled, and each report closes it and begins the next. The profiling
 * flag is global, so every test that turns it on turns it off again.
 */
#include "base/FlightKind.h"
#include "base/FlightRecorder.h"
#include "base/FrameProfiler.h"
#include "base/Profiling.h"
#include "base/TimeUnits.h"
#include "support/FlightTestReader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr uint64_t kStartNs = 1'700'000'000'000'000'000;

struct SummaryCase
{
    const char* name;
    std::vector<uint32_t> samples;
    Distribution expected;
};

// The values 1..n, shuffled.
std::vector<uint32_t> shuffledUpTo(uint32_t n)
{
    std::vector<uint32_t> samples(n);
    std::iota(samples.begin(), samples.end(), 1u);
    // Seeding with n gives the same order on every run, so a failure can be repeated.
    std::shuffle(samples.begin(), samples.end(), std::mt19937(n));
    return samples;
}

TEST(FrameProfilerReportTest, SummarizeTakesTheSampleAtEachRank)
{
    // The expected figures are actual samples, taken from the sorted list at position n / 2 for
    // the median and n * 95 / 100 for the p95, counted from 0. Ten samples give positions 5 and 9,
    // so 6 and 10; a hundred give 50 and 95, so 51 and 96. The wide values add up to
    // 8'000'000'000, which a 32-bit sum could not hold.
    const SummaryCase cases[] = {
        {"empty", {}, {0, 0, 0, 0, 0}},
        {"one", {7}, {1, 7, 7, 7, 7}},
        {"two: the median is the larger", {9, 3}, {2, 6, 9, 9, 9}},
        {"ten: the p95 is the tenth", shuffledUpTo(10), {10, 5.5, 6, 10, 10}},
        {"a hundred: the p95 is the 96th", shuffledUpTo(100), {100, 50.5, 51, 96, 100}},
        {"wide values", {4'000'000'000u, 4'000'000'000u}, {2, 4e9, 4'000'000'000u, 4'000'000'000u,
                                                             4'000'000'000u}},
    };
    for (const SummaryCase& c : cases) {
        // Works on a copy because summarize() sorts the vector it is given, as the last check of
        // the loop confirms.
        std::vector<uint32_t> samples = c.samples;
        const Distribution summary = summarize(samples);
        EXPECT_EQ(summary.count, c.expected.count) << c.name;
        EXPECT_DOUBLE_EQ(summary.mean, c.expected.mean) << c.name;
        EXPECT_EQ(summary.median, c.expected.median) << c.name;
        EXPECT_EQ(summary.p95, c.expected.p95) << c.name;
        EXPECT_EQ(summary.max, c.expected.max) << c.name;
        EXPECT_TRUE(std::ranges::is_sorted(samples)) << c.name;
    }
}

// A profiler on a clock the test moves, armed at kStartNs, with a reader connected so that the
// ring takes the records the test writes.
class FrameProfilerWindowTest : public testing::Test
{
protected:
    FrameProfilerWindowTest()
    {
        // Profiling must be on before advance(), since a disabled profiler does not arm. This
        // first call opens the window at kStartNs.
        profilingEnabled = true;
        profiler.advance();
    }
    ~FrameProfilerWindowTest() override { profilingEnabled = false; }

    static void mark(FlightKind kind, uint32_t value, uint64_t atMs = 0)
    {
        // Uses push() with zero durations instead of FlightRecorder::mark(), which would stamp the
        // record with the real clock.
        FlightRecorder::push(kind, kStartNs + atMs * kNsPerMs, 0, 0, value);
    }
    static void span(FlightKind kind, uint64_t wallNs, uint64_t cpuNs)
    {
        FlightRecorder::push(kind, kStartNs, wallNs, cpuNs, 0);
    }

    std::string reportAfter(uint64_t ms)
    {
        // Moves only the test's clock; no real time has to pass, so the window's length is exact.
        nowNs += ms * kNsPerMs;
        return profiler.report();
    }

    FlightTestReader reader;
    // Must stay above the profiler, whose clock reads it: members are initialised in the order of
    // their declaration.
    uint64_t nowNs = kStartNs;
    FrameProfiler profiler{[this] { return nowNs; }};
};

TEST_F(FrameProfilerWindowTest, AReportDescribesItsWindowByteForByte)
{
    // The frames lie at 0, 10, 30 and 70 ms, which makes gaps of 10, 20 and 40 ms: a median of 20
    // and a p95 of 40. Their sizes add up to 620'544 bytes, or 0.12 MB/s over five seconds.
    mark(FlightKind::Frame, 102'400, 0);
    mark(FlightKind::Frame, 2'048, 10);
    mark(FlightKind::Frame, 512'000, 30);
    mark(FlightKind::Frame, 4'096, 70);
    for (const uint32_t queued : {3'072u, 10'240u, 0u})
        mark(FlightKind::Queue, queued);
    for (const uint32_t rtt : {1'500u, 2'500u})
        mark(FlightKind::Rtt, rtt);
    for (const uint32_t waited : {4'000u, 1'000u, 9'000u})
        mark(FlightKind::OnLink, waited);
    mark(FlightKind::Dropped, 0);
    mark(FlightKind::Dropped, 0);
    mark(FlightKind::Refresh, 0);
    // Two marks with 5 and 7 give "2 capped (12 rects deferred)": the marks are counted and their
    // values added up.
    mark(FlightKind::Deferred, 5);
    mark(FlightKind::Deferred, 7);
    // The tile values are summed as well: 30 + 10 sent and 60 named, so 60 of 100 were reused.
    mark(FlightKind::TileSent, 30);
    mark(FlightKind::TileSent, 10);
    mark(FlightKind::TileNamed, 60);
    // These are readings of a running total in microseconds, so they are not added together. The
    // last one, 250'000 of 5'000'000, gives 5%.
    mark(FlightKind::Unwritable, 100'000);
    mark(FlightKind::Unwritable, 250'000);
    mark(FlightKind::LinkRate, 800);
    mark(FlightKind::LinkRate, 1'200);
    mark(FlightKind::Copied, 99);
    mark(FlightKind::Produced, 1);
    span(FlightKind::Encode, 1'500'000, 1'000'000);
    // One nanosecond short of 10 ms is shown as 9999us, because the rest is cut off and not
    // rounded up. The busy figure comes from the CPU times, whose median is 2 ms.
    span(FlightKind::Encode, 9'999'999, 3'000'000);
    span(FlightKind::Encode, 2'500'000, 2'000'000);
    span(FlightKind::Wait, 800'000, 0);

    EXPECT_EQ(reportAfter(5'000),
              "[profile] 4 frames in 5.00s (0.80 fps, 0.12 MB/s), 2 dropped, 1 WHOLE-SCREEN, "
              "2 capped (12 rects deferred)\n"
              "           link      queued 3KB  delivering 1200KB/s  rtt 2ms  unwritable 5.000%\n"
              "           tiles     40 sent, 60 named (60.00% reused)\n"
              "           gap       p50  20.00ms  p95  40.00ms  max  40.00ms\n"
              "           size      p50    100KB  p95    500KB  max    500KB\n"
              "           queue     p50      3KB  p95     10KB  max     10KB\n"
              "           waited    on link p50   4.00ms max   9.00ms   on screen p50   0.00ms "
              "max   0.00ms\n"
              "           rtt       p50   2.50ms  p95   2.50ms  max   2.50ms\n"
              "           wait      took     800us  p95     800us  max     800us  busy       0us  n=1\n"
              "           encode    took    2500us  p95    9999us  max    9999us  busy    2000us  n=3\n");
}

// Each report starts a new window: figures restart, and the writer-blocked time is measured
// from the figure the previous report ended with, unless a new link starts below it.
TEST_F(FrameProfilerWindowTest, EachReportStartsAWindowOfItsOwn)
{
    mark(FlightKind::Unwritable, 250'000);
    mark(FlightKind::LinkRate, 900);
    EXPECT_EQ(reportAfter(5'000),
              "[profile] 0 frames in 5.00s (0.00 fps, 0.00 MB/s)\n"
              "           link      queued 0KB  delivering 900KB/s  rtt 0ms  unwritable 5.000%\n");

    mark(FlightKind::Frame, 2'048);
    // Lower than the 250'000 that the first window ended with, as on a new link. The second report
    // shows no unwritable share, and 1'000 becomes the figure to measure from.
    mark(FlightKind::Unwritable, 1'000);
    mark(FlightKind::Rtt, 3'000);
    // The 900 KB/s of the first window is not carried over. A single frame and a single round trip
    // bring no gap, size or rtt lines.
    EXPECT_EQ(reportAfter(5'000),
              "[profile] 1 frames in 5.00s (0.20 fps, 0.00 MB/s)\n"
              "           link      queued 0KB  delivering 0KB/s  rtt 3ms\n");

    // Measured from the 1'000 before it, this is 5'000 microseconds in five seconds, or 0.1%.
    mark(FlightKind::Unwritable, 6'000);
    mark(FlightKind::Rtt, 1'000);
    EXPECT_EQ(reportAfter(5'000),
              "[profile] 0 frames in 5.00s (0.00 fps, 0.00 MB/s)\n"
              "           link      queued 0KB  delivering 0KB/s  rtt 1ms  unwritable 0.100%\n");

    // A window of no length leaves out the rates, which would need a division by zero.
    EXPECT_EQ(reportAfter(0), "[profile] 0 frames in 0.00s\n");
}

TEST_F(FrameProfilerWindowTest, RecordsOverwrittenBeforeTheReportAreCountedAsLost)
{
    constexpr uint32_t kOverwritten = 10;
    // 65'546 marks go into a ring of 65'536, so the report can count only those still there and
    // gives the other 10 as lost.
    for (uint32_t i = 0; i < FlightRecorder::kRingSize + kOverwritten; ++i)
        mark(FlightKind::Dropped, 0);
    EXPECT_EQ(reportAfter(5'000),
              "[profile] 0 frames in 5.00s (0.00 fps, 0.00 MB/s), 65536 dropped, 10 rows LOST\n");
}

// The sessions' turns print a report once five seconds of the clock have passed since the
// window began, and only while profiling is enabled.
TEST(FrameProfilerTickTest, ReportsComeOncePerFiveSecondsOfTheClock)
{
    uint64_t nowNs = kStartNs;
    FrameProfiler profiler([&] { return nowNs; });
    const auto printedAt = [&](uint64_t ms) {
        nowNs = kStartNs + ms * kNsPerMs;
        // Created anew before each turn, so the result holds only what this one call printed.
        LogCapture console;
        profiler.advance();
        return console.output();
    };
    const std::string quietWindow = "[profile] 0 frames in 5.00s (0.00 fps, 0.00 MB/s)\n";

    profilingEnabled = false;
    EXPECT_EQ(printedAt(0), "");
    EXPECT_EQ(printedAt(10'000), ""); // not armed while disabled
    profilingEnabled = true;
    // Enabling alone does not begin a window; this turn does, at 20'000. The report is therefore
    // due at 25'000, and the turn at 24'999 is one millisecond early.
    EXPECT_EQ(printedAt(20'000), ""); // arms
    EXPECT_EQ(printedAt(24'999), "");
    EXPECT_EQ(printedAt(25'000), quietWindow);
    EXPECT_EQ(printedAt(29'999), "");
    EXPECT_EQ(printedAt(30'000), quietWindow);
    profilingEnabled = false;
    // Ten seconds have passed since the last report, so only the disabled flag keeps this turn
    // silent.
    EXPECT_EQ(printedAt(40'000), "");
}

} // namespace
} // namespace Vonari
