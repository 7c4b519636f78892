/*
 * Tests ModeSet by itself, without starting the driver. A request goes in through assign, which
 * takes it whole or leaves the set as it was. The held modes come out through toMonitorModes and
 * toTargetModes, which fill the caller's array and return a count. The tests follow that path:
 * which requests are taken, how much is written for a given capacity, and which signal values are
 * worked out from a mode's size and refresh rate.
 */
#include "ModeSet.h"
#include "MonitorRequests.h"

#include "channel/IddChannel.h"

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <vector>

// The mode set: what a request must hold to be taken, and the modes the system is given.

namespace Vonari {
namespace {

// Each case assigns to a set that already holds two modes with index 1 preferred. The requests
// under test start from six modes, so a refused one that was partly copied would show in the
// count, the index or the entries.
TEST(ModeSet, ARefusedRequestLeavesThePreviousSet)
{
    // Works on its own copy of kSixModes, so a case differs from a good request only by the change
    // it names and the shared constant stays as it is.
    const auto changed = [](auto change) {
        ModeSetRequest request = kSixModes;
        change(request);
        return request;
    };
    // The version is judged before the count: version 3 with count 0 gives the revision mismatch.
    // The preferred index must be below the count, so 6 of six modes is refused. A side may be
    // 0x7FFFFFFF but not 0x80000000. In the unused-entry case the count drops to 3, which keeps
    // the preferred index of 2 valid and puts the zero width in entry 4 out of reach.
    const struct
    {
        const char* name;
        ModeSetRequest request;
        NTSTATUS status;
    } cases[] = {
        {"version 1", changed([](auto& r) { r.version = 1; }), STATUS_REVISION_MISMATCH},
        {"version 3 before a bad count", changed([](auto& r) { r.version = 3, r.count = 0; }),
         STATUS_REVISION_MISMATCH},
        {"count 0", changed([](auto& r) { r.count = 0; }), STATUS_INVALID_PARAMETER},
        {"count 33", changed([](auto& r) { r.count = 33; }), STATUS_INVALID_PARAMETER},
        {"preferred index equal to the count",
         changed([](auto& r) { r.preferredIndex = 6; }), STATUS_INVALID_PARAMETER},
        {"a zero denominator", changed([](auto& r) { r.modes[5].refreshDenominator = 0; }),
         STATUS_INVALID_PARAMETER},
        {"a zero numerator", changed([](auto& r) { r.modes[0].refreshNumerator = 0; }),
         STATUS_INVALID_PARAMETER},
        {"a zero width", changed([](auto& r) { r.modes[1].width = 0; }),
         STATUS_INVALID_PARAMETER},
        {"a zero height", changed([](auto& r) { r.modes[1].height = 0; }),
         STATUS_INVALID_PARAMETER},
        {"a width over 2,147,483,647", changed([](auto& r) { r.modes[3].width = 0x80000000u; }),
         STATUS_INVALID_PARAMETER},
        {"a height over 2,147,483,647", changed([](auto& r) { r.modes[3].height = 0x80000000u; }),
         STATUS_INVALID_PARAMETER},
        {"an unused entry is not looked at",
         changed([](auto& r) { r.count = 3, r.modes[4].width = 0; }), STATUS_SUCCESS},
        {"the largest side there is",
         changed([](auto& r) { r.modes[0].width = 0x7FFFFFFFu; }), STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModeSet modes;
        ASSERT_EQ(modes.assign(modeRequest({{800, 600, 75, 1}, {1024, 768, 60, 1}}, 1)),
                  STATUS_SUCCESS);
        EXPECT_EQ(modes.assign(c.request), c.status);
        // A request that is taken replaces the two earlier modes, count and preferred index
        // together.
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(modes.count(), c.request.count);
            EXPECT_EQ(modes.preferredIndex(), c.request.preferredIndex);
            continue;
        }
        EXPECT_EQ(modes.count(), 2u);
        EXPECT_EQ(modes.preferredIndex(), 1u);
        EXPECT_EQ(modes.entry(0).width, 800u);
        EXPECT_EQ(modes.entry(1).height, 768u);
    }
}

TEST(ModeSet, ANullBufferOrNoCapacityAsksForTheCountAndAShortBufferTakesTheFirst)
{
    ModeSet modes;
    ASSERT_EQ(modes.assign(kSixModes), STATUS_SUCCESS);
    // Zeroed, because the conversions set Size in each entry they fill: a Size still at 0 marks an
    // entry that was not written.
    IDDCX_MONITOR_MODE monitor[6]{};
    IDDCX_TARGET_MODE target[6]{};
    // Without a buffer or without capacity the result is the number of modes held, which tells the
    // caller how large an array to bring. Otherwise it is the number written.
    EXPECT_EQ(modes.toMonitorModes(nullptr, 6), 6u);
    EXPECT_EQ(modes.toMonitorModes(monitor, 0), 6u);
    EXPECT_EQ(monitor[0].Size, 0u);
    EXPECT_EQ(modes.toTargetModes(nullptr, 6), 6u);
    EXPECT_EQ(modes.toTargetModes(target, 0), 6u);
    EXPECT_EQ(target[0].Size, 0u);

    // With room for four of six, entries 0 to 3 are filled and entry 4 stays untouched.
    EXPECT_EQ(modes.toMonitorModes(monitor, 4), 4u);
    EXPECT_EQ(monitor[3].MonitorVideoSignalInfo.activeSize.cx, 2560u);
    EXPECT_EQ(monitor[4].Size, 0u);
    // The capacity given is larger than the array, which holds six. The set writes no more entries
    // than it has modes, so the call stays within it.
    EXPECT_EQ(modes.toTargetModes(target, 32), 6u);
    EXPECT_EQ(target[5].TargetVideoSignalInfo.targetVideoSignalInfo.activeSize.cy, 2368u);
    EXPECT_EQ(ModeSet{}.toTargetModes(target, 6), 0u);
}

struct SignalCase
{
    const char* name;
    ModeEntry mode;
    // Rounded down to a whole number: 1920 x 1080 x 60000 / 1001 is 124,291,708.29 and gives
    // 124,291,708. The target mode reports the same value as its required bandwidth.
    UINT64 pixelRate;
    // The fraction is not reduced. Its numerator keeps only the low 32 bits: 100,000 x 100,000 is
    // 10,000,000,000, which wraps to 1,410,065,408.
    DISPLAYCONFIG_RATIONAL hSync;
};

// Pixel rate w x h x num / den in 64 bits; the line rate's numerator h x num in 32 bits.
constexpr SignalCase kSignals[] = {
    {"1920 x 1080 at 60", {1920, 1080, 60, 1}, 124'416'000, {64'800, 1}},
    {"60000/1001", {1920, 1080, 60000, 1001}, 124'291'708, {64'800'000, 1001}},
    {"a pixel rate past 32 bits", {65'536, 65'536, 240, 1}, 1'030'792'151'040, {15'728'640, 1}},
    {"a line rate that wraps", {8, 100'000, 100'000, 3}, 26'666'666'666,
     {uint32_t(100'000ull * 100'000), 3}},
};

TEST(ModeSet, MonitorAndTargetModesCarryTheSignalTheSystemReads)
{
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        ModeSet modes;
        ASSERT_EQ(modes.assign(modeRequest({c.mode}, 0)), STATUS_SUCCESS);
        IDDCX_MONITOR_MODE monitor{};
        IDDCX_TARGET_MODE target{};
        ASSERT_EQ(modes.toMonitorModes(&monitor, 1), 1u);
        ASSERT_EQ(modes.toTargetModes(&target, 1), 1u);
        EXPECT_EQ(monitor.Size, sizeof(IDDCX_MONITOR_MODE));
        EXPECT_EQ(monitor.Origin, IDDCX_MONITOR_MODE_ORIGIN_DRIVER);
        EXPECT_EQ(target.Size, sizeof(IDDCX_TARGET_MODE));
        EXPECT_EQ(target.RequiredBandwidth, c.pixelRate);
        const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& ofTarget =
            target.TargetVideoSignalInfo.targetVideoSignalInfo;
        const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& ofMonitor = monitor.MonitorVideoSignalInfo;
        // Both descriptions must carry the same signal. The total size equals the active size, so
        // no blanking is counted in the pixel rate.
        for (const DISPLAYCONFIG_VIDEO_SIGNAL_INFO* signal : {&ofMonitor, &ofTarget}) {
            EXPECT_EQ(signal->pixelRate, c.pixelRate);
            EXPECT_EQ(signal->hSyncFreq.Numerator, c.hSync.Numerator);
            EXPECT_EQ(signal->hSyncFreq.Denominator, c.hSync.Denominator);
            EXPECT_EQ(signal->vSyncFreq.Numerator, c.mode.refreshNumerator);
            EXPECT_EQ(signal->vSyncFreq.Denominator, c.mode.refreshDenominator);
            EXPECT_EQ(signal->activeSize.cx, c.mode.width);
            EXPECT_EQ(signal->activeSize.cy, c.mode.height);
            EXPECT_EQ(signal->totalSize.cx, c.mode.width);
            EXPECT_EQ(signal->totalSize.cy, c.mode.height);
            EXPECT_EQ(signal->scanLineOrdering, DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE);
        }
        // Video standard 255 (other) in the low 16 bits, the vertical-sync divider above.
        EXPECT_EQ(ofMonitor.videoStandard, 255u);
        // A divider of 1 makes this 65,536 + 255 = 65,791; the monitor's description leaves those
        // upper bits at 0.
        EXPECT_EQ(ofTarget.videoStandard, 255u | 1u << 16);
    }
}

} // namespace
} // namespace Vonari
