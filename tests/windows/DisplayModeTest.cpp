/*
 * Checks the list of modes on offer and the mode made from a request, including the backing size
 * derived from its logical size. The tests share no state and can run in any order.
 */
#include "windows/DisplayMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace Vonari {
namespace {

TEST(DisplayMode, TheListAdvertisesSixModesInOrderNoneOfThemHighDensity)
{
    // The vectors are compared whole, so a mode added, dropped or moved fails the test.
    const std::vector<DisplayMode> expected{
        {1584, 1184, false}, {1184, 1584, false}, {792, 592, false},
        {592, 792, false},   {1600, 1200, false}, {1200, 1600, false},
    };
    const std::vector<DisplayMode> modes = displayModeList();
    EXPECT_EQ(modes, expected);
    EXPECT_TRUE(std::ranges::none_of(modes, &DisplayMode::hidpi));
}

TEST(DisplayMode, AHighDensityRequestIsBackedByTwiceItsSize)
{
    struct Case
    {
        bool hidpi;
        int32_t backingWidth;
        int32_t backingHeight;
    };
    for (const Case c : {Case{true, 3168, 2368}, Case{false, 1584, 1184}}) {
        SCOPED_TRACE(c.hidpi);
        // Only the density is set; the size stays at its default, which the expectations pin at
        // 1584 x 1184, or 3168 x 2368 doubled.
        DisplayRequest request;
        request.hidpi = c.hidpi;
        const DisplayMode mode = requestedMode(request);
        EXPECT_EQ(mode.backingWidth(), c.backingWidth);
        EXPECT_EQ(mode.backingHeight(), c.backingHeight);
        // The logical size stays what was asked for.
        EXPECT_EQ(mode.width, 1584);
        EXPECT_EQ(mode.height, 1184);
    }
}

// The largest logical sides a request can hold, doubled: the backing size is not wrapped.
TEST(DisplayMode, TheBackingOfTheLargestHighDensityRequestIsTwiceItsSize)
{
    // 2147483647 doubled is 4294967294, which only fits when widened to 64 bits before the
    // multiplication.
    const DisplayMode mode{INT32_MAX, INT32_MAX - 1, true};
    EXPECT_EQ(mode.backingWidth(), int64_t{INT32_MAX} * 2);
    EXPECT_EQ(mode.backingHeight(), (int64_t{INT32_MAX} - 1) * 2);
}

} // namespace
} // namespace Vonari
