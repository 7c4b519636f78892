#include "support/FakeCapture.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include "base/TimeUnits.h"
#include "core/CaptureLock.h"
#include "core/CaptureWatchdog.h"
#include "core/ForcedOutputSize.h"
#include "core/FramePump.h"
#include "core/SharedCaptureTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The watchdog that keeps the frame pump supplied with a capture plugin, on its own: the
// plugins it may build are scripted, and what it announces to the clients is recorded.

namespace Vonari {
namespace {

const CaptureSize kNoPlugin{0, 0};

// Sizes announced to the clients, in order.
using Announced = std::vector<std::pair<int32_t, int32_t>>;

struct WatchdogFixture
{
    // Each build takes the next size; 0 x 0 is a build that fails. forced is the forced
    // output size.
    explicit WatchdogFixture(std::vector<CaptureSize> sizes, CaptureSize forced = {})
        : builds(sizes.begin(), sizes.end()),
          outputSize(forced),
          watchdog(
              pump,
              [this](const SharedCaptureTarget&) -> std::unique_ptr<SysCapture> {
                  ++built;
                  if (builds.empty())
                      return nullptr;
                  const CaptureSize size = builds.front();
                  builds.pop_front();
                  if (size.width == 0)
                      return nullptr;
                  auto plugin = std::make_unique<FakeCapture>();
                  plugin->outputSize = size;
                  return plugin;
              },
              target,
              outputSize,
              [this](int32_t width, int32_t height) { announced.emplace_back(width, height); },
              pauseClock)
    {
    }

    std::deque<CaptureSize> builds;
    ForcedOutputSize outputSize;
    SharedCaptureTarget target;
    int built = 0;
    Announced announced;
    ManualClock pauseClock{ManualClock::Waits::Pass};
    FramePump pump{Clock::steady()};
    CaptureWatchdog watchdog;
};

TEST(CaptureWatchdog, TicksBuildAMissingPluginAndAnnounceItsSize)
{
    WatchdogFixture fixture({kNoPlugin, CaptureSize{800, 600}});
    LogCapture console;
    fixture.watchdog.onCheckRestart();
    EXPECT_FALSE(fixture.pump.hasPlugin());
    fixture.watchdog.onCheckRestart();
    fixture.watchdog.onCheckRestart();
    const std::string out = console.output();
    const std::string err = console.errors();

    EXPECT_TRUE(fixture.pump.hasPlugin());
    EXPECT_EQ(fixture.built, 2) << "a tick with a plugin builds none";
    EXPECT_EQ(fixture.announced, (Announced{{800, 600}}));
    EXPECT_EQ(err, "cannot create capture plugin - will try again\n");
    EXPECT_THAT(out, testing::EndsWith("restarted!\n"
                                       "resolution changed during restart: 0x0 -> 800x600\n\n"));
    EXPECT_TRUE(fixture.pauseClock.pauses().empty()) << "a tick does not pause";
}

struct RestartCase
{
    const char* name;
    CaptureSize rebuilt; // 0 x 0: the rebuild fails
    bool announced;
    bool pluginAfter;
    const char* err;
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
};

const RestartCase kRestartCases[] = {
    {"same size", {640, 480}, false, true, ""},
    {"new size", {1024, 768}, true, true, ""},
    {"failed", {0, 0}, false, false,
     "failed to restart capture - will retry on the next tick\n"},
};

class CaptureWatchdogRestart : public testing::TestWithParam<RestartCase>
{
};

// A restart pauses for the display configuration to settle, then builds afresh; only a size
// that differs from the old plugin's reaches the clients.
TEST_P(CaptureWatchdogRestart, PausesThenRebuilds)
{
    const RestartCase& c = GetParam();
    WatchdogFixture fixture({CaptureSize{640, 480}, c.rebuilt});
    LogCapture console;
    ASSERT_TRUE(fixture.watchdog.startCapture());
    fixture.watchdog.restartCapture();
    const std::string out = console.output();
    const std::string err = console.errors();

    EXPECT_EQ(fixture.pauseClock.pauses(),
              std::vector<std::chrono::nanoseconds>{CaptureWatchdog::kRestartPause});
    EXPECT_EQ(fixture.pump.hasPlugin(), c.pluginAfter);
    EXPECT_EQ(fixture.announced,
              (c.announced ? Announced{{c.rebuilt.width, c.rebuilt.height}} : Announced{}));
    EXPECT_EQ(err, c.err);
    EXPECT_THAT(out, testing::StartsWith("restarting capture for display switch...\n"));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CaptureWatchdogRestart, testing::ValuesIn(kRestartCases));

TEST(CaptureWatchdog, RestartWithoutAPluginLeavesItToTheTicks)
{
    WatchdogFixture fixture({CaptureSize{640, 480}});
    LogCapture console;
    fixture.watchdog.restartCapture();
    EXPECT_EQ(console.output(), "");
    EXPECT_EQ(fixture.built, 0);
    EXPECT_TRUE(fixture.pauseClock.pauses().empty());
}

TEST(CaptureWatchdog, StartFailsWithOneLineWhenNoPluginCanBeBuilt)
{
    WatchdogFixture fixture({kNoPlugin});
    LogCapture console;
    EXPECT_FALSE(fixture.watchdog.startCapture());
    EXPECT_EQ(console.errors(), "cannot init capture!\n");
    EXPECT_FALSE(fixture.pump.hasPlugin());
}

// The desktop's size changes reach the clients once each, unless the output size is forced.
TEST(CaptureWatchdog, AnnouncesEachDesktopSizeChangeOnceUnlessTheSizeIsForced)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "following the desktop");
        const CaptureSize outputSize = forced ? CaptureSize{1280, 720} : CaptureSize{};
        WatchdogFixture fixture({CaptureSize{640, 480}}, outputSize);
        ASSERT_TRUE(fixture.watchdog.startCapture());
        EXPECT_EQ(CaptureLock(fixture.pump).capture()->forcedOutputSize(), outputSize);
        static_cast<FakeCapture*>(CaptureLock(fixture.pump).capture())->raiseSizeChange();
        fixture.watchdog.checkCaptureSize();
        fixture.watchdog.checkCaptureSize();

        EXPECT_EQ(fixture.announced, (forced ? Announced{} : Announced{{640, 480}}));
        EXPECT_FALSE(CaptureLock(fixture.pump).capture()->takeSizeChange());
    }
}

// The plug-in adopts a moved or resized display only when it is asked whether the display
// changed: with a forced output size too, which then keeps the clients' size.
TEST(CaptureWatchdog, ADisplayChangeIsAdoptedWhetherOrNotTheSizeIsForced)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "following the desktop");
        WatchdogFixture fixture({CaptureSize{640, 480}},
                                forced ? CaptureSize{1280, 720} : CaptureSize{});
        ASSERT_TRUE(fixture.watchdog.startCapture());
        const CaptureSize moved{1920, 1080};
        static_cast<FakeCapture*>(CaptureLock(fixture.pump).capture())->movedNative = moved;
        fixture.watchdog.checkCaptureSize();

        EXPECT_EQ(CaptureLock(fixture.pump).capture()->nativeSize(), moved);
        EXPECT_EQ(fixture.announced, (forced ? Announced{} : Announced{{640, 480}}));
    }
}

} // namespace
} // namespace Vonari
