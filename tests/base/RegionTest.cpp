/*
 * Checks how Region merges, caps, clears and subtracts lists of rectangles, each written top,
 * left, bottom, right with the last two exclusive. Case tables feed coalesce and subtract by way
 * of regionOf, which stores a list directly because add could already merge it; the threshold
 * tests go through add instead. The last test runs random lists through add and cap and compares
 * pixels with Coverage. Lists compared without sorted() must also match in order.
 */
#include "base/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace Vonari {
namespace {

using Rects = std::vector<Rect>;

Region regionOf(const Rects& rects)
{
    Region region;
    region.rects = rects;
    return region;
}

// Rectangles in a canonical order, for comparisons that do not care about list order.
Rects sorted(Rects rects)
{
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return std::tie(a.top, a.left, a.bottom, a.right)
            < std::tie(b.top, b.left, b.bottom, b.right);
    });
    return rects;
}

// 1 x 1 rectangles on a grid 10 pixels apart: too far from each other to merge.
Rects scattered(int count)
{
    Rects rects;
    for (int i = 0; i < count; ++i) {
        // Forty to a row, so index 41 lands at x 10, y 10. Nine free pixels lie between neighbours
        // in a row.
        const int32_t x = (i % 40) * 10;
        const int32_t y = (i / 40) * 10;
        rects.push_back({y, x, y + 1, x + 1});
    }
    return rects;
}

// slackPercent is the share of two rectangles' summed area that their common box may waste, and
// waste must stay below it. vertical orders the result by top, otherwise it is ordered by left.
struct CoalesceCase
{
    const char* name;
    Rects input;
    bool vertical;
    int32_t slackPercent;
    Rects expected;
};

// Distance counts as well as waste: five free columns waste 50 of 200, 25 % and under the slack,
// yet stay apart. In the chain, the outer two are 14 columns apart and join only through the
// middle one: the box has grown to 220 by then, and 340 - (220 + 100) wastes 20.
const CoalesceCase kCoalesceCases[] = {
    {"four free columns merge (waste 40 of 200)",
     {{0, 0, 10, 10}, {0, 14, 10, 24}}, false, 35, {{0, 0, 10, 24}}},
    {"five free columns stay apart",
     {{0, 0, 10, 10}, {0, 15, 10, 25}}, false, 35, {{0, 0, 10, 10}, {0, 15, 10, 25}}},
    {"four free rows merge vertically",
     {{14, 0, 24, 10}, {0, 0, 10, 10}}, true, 35, {{0, 0, 24, 10}}},
    {"diagonal neighbours stay apart (waste 376 of 200)",
     {{0, 0, 10, 10}, {14, 14, 24, 24}}, true, 35, {{0, 0, 10, 10}, {14, 14, 24, 24}}},
    {"overlap merges",
     {{0, 0, 10, 10}, {5, 5, 15, 15}}, true, 35, {{0, 0, 15, 15}}},
    {"contained rectangle disappears",
     {{0, 0, 100, 100}, {10, 10, 20, 20}}, false, 35, {{0, 0, 100, 100}}},
    {"growing rectangle picks up a chain",
     {{0, 0, 10, 10}, {0, 12, 10, 22}, {0, 24, 10, 34}}, false, 35, {{0, 0, 10, 34}}},
    {"larger slack merges what the default keeps apart",
     {{0, 0, 10, 10}, {10, 10, 20, 20}}, true, 110, {{0, 0, 20, 20}}},
    {"waste of exactly the slack stays apart (40 of 200 at 20 %)",
     {{0, 0, 10, 10}, {0, 14, 10, 24}}, false, 20, {{0, 0, 10, 10}, {0, 14, 10, 24}}},
    {"default slack keeps the same pair apart",
     {{0, 0, 10, 10}, {10, 10, 20, 20}}, true, 35, {{0, 0, 10, 10}, {10, 10, 20, 20}}},
    {"sorted by left when horizontal",
     {{0, 50, 5, 60}, {20, 0, 25, 10}}, false, 35, {{20, 0, 25, 10}, {0, 50, 5, 60}}},
    {"sorted by top when vertical",
     {{20, 0, 25, 10}, {0, 50, 5, 60}}, true, 35, {{0, 50, 5, 60}, {20, 0, 25, 10}}},
};

TEST(RegionTest, CoalesceMergesNearRectanglesThatWasteLittle)
{
    for (const CoalesceCase& c : kCoalesceCases) {
        SCOPED_TRACE(c.name);
        Region region = regionOf(c.input);
        region.mergeSlackPercent = c.slackPercent;
        region.coalesce(c.vertical);
        EXPECT_EQ(region.rects, c.expected);
    }
}

TEST(RegionTest, AddingTheTwoHundredthRectangleCoalesces)
{
    // 200 one-pixel columns side by side: they merge into one row once coalescing runs.
    Region region;
    for (int32_t x = 0; x < 199; ++x)
        region.add({0, x, 1, x + 1});
    EXPECT_EQ(region.rects.size(), 199u);
    EXPECT_EQ(region.compactAt, 200u);

    region.add({0, 199, 1, 200});
    EXPECT_EQ(region.rects, (Rects{{0, 0, 1, 200}}));
    // Twice the one rectangle left would be 2, so the threshold has a floor of 200.
    EXPECT_EQ(region.compactAt, 200u);
}

TEST(RegionTest, ThresholdGrowsToTwiceWhatCoalescingLeft)
{
    Region region;
    for (const Rect& rect : scattered(200))
        region.add(rect);
    EXPECT_EQ(region.rects.size(), 200u);
    EXPECT_EQ(region.compactAt, 400u);

    // The next coalescing comes at 400 rectangles; nothing merges there either.
    for (const Rect& rect : scattered(400))
        region.add({rect.top + 1000, rect.left, rect.bottom + 1000, rect.right});
    // The shift by 1000 rows keeps the second grid clear of the first. Coalescing at 400 sets the
    // threshold to 800, which the remaining 200 adds do not reach.
    EXPECT_EQ(region.rects.size(), 600u);
    EXPECT_EQ(region.compactAt, 800u);
}

TEST(RegionTest, CapKeepsTheLargestAndBoxesTheRest)
{
    // 99 rectangles of distinct areas far apart, and the two smallest next to each other at
    // the right edge of the screen.
    Rects rects;
    // Areas run from 50 x 50 = 2500 to 50 x 148 = 7400 without a repeat, so the order by area
    // below is unambiguous.
    for (int32_t i = 0; i < 99; ++i) {
        const int32_t x = (i % 10) * 200;
        const int32_t y = (i / 10) * 200;
        rects.push_back({y, x, y + 50, x + 50 + i});
    }
    rects.push_back({0, 2500, 2, 2502});
    // Eight free columns keep coalescing from joining this pair, so their box has to come from the
    // cap: 101 rectangles become 99 and one box.
    rects.push_back({0, 2510, 2, 2512});
    Region region = regionOf(rects);

    region.cap();

    // Kept rectangles come by falling area, with the box last whatever its size.
    Rects expected(rects.begin(), rects.begin() + 99);
    std::sort(expected.begin(), expected.end(),
              [](const Rect& a, const Rect& b) { return a.area() > b.area(); });
    expected.push_back({0, 2500, 2, 2512});
    EXPECT_EQ(region.rects, expected);
}

TEST(RegionTest, CapFoldsKeptRectanglesThatTheBoxMeets)
{
    // The box of the two smallest spans the top row. It meets a tall kept rectangle and, once
    // grown by it, a larger one that the first pass had already passed by.
    Rects rects = {{0, 0, 1, 1}, {0, 500, 1, 501}, {25, 400, 60, 420}, {0, 200, 30, 220}};
    // By falling area, {25, 400, 60, 420} with 700 comes before {0, 200, 30, 220} with 600. The
    // box starts as {0, 0, 1, 501}, misses the first, takes in the second and so reaches down to
    // 30. Now it meets the first too and ends as {0, 0, 60, 501}; a single pass would leave an
    // overlap.
    Rects untouched;
    for (int32_t i = 0; i < 97; ++i) {
        const int32_t x = (i % 10) * 100;
        const int32_t y = 1000 + (i / 10) * 100;
        untouched.push_back({y, x, y + 20, x + 20});
    }
    rects.insert(rects.end(), untouched.begin(), untouched.end());
    Region region = regionOf(rects);

    region.cap();

    ASSERT_FALSE(region.rects.empty());
    EXPECT_EQ(region.rects.back(), (Rect{0, 0, 60, 501}));
    region.rects.pop_back();
    EXPECT_EQ(sorted(region.rects), sorted(untouched));
}

TEST(RegionTest, CapLeavesAHundredAlone)
{
    Region region = regionOf(scattered(100));
    region.cap();
    EXPECT_EQ(sorted(region.rects), sorted(scattered(100)));
}

TEST(RegionTest, ClearResetsTheThresholdAndReleasesLargeStorage)
{
    Region region;
    for (const Rect& rect : scattered(250))
        region.add(rect);
    // The 200th add merged nothing and raised the threshold; without that, the reset below would
    // prove nothing.
    ASSERT_GT(region.compactAt, 200u);
    region.clear();
    EXPECT_TRUE(region.isEmpty());
    EXPECT_EQ(region.compactAt, 200u);
    EXPECT_GE(region.rects.capacity(), 250u) << "up to 300 rectangles of room are kept";

    // One more than clear keeps room for, so the storage itself must go, not just the contents.
    region.rects = scattered(301);
    region.clear();
    EXPECT_EQ(region.rects.capacity(), 0u);
}

struct SubtractCase
{
    const char* name;
    Rects minuend;
    Rects subtrahend;
    Rects expected;
};

// Pieces come in the order top, bottom, left, right. Top and bottom strips take the full width,
// left and right ones just the rows shared with the hole, so pieces do not overlap. With two cuts,
// {0, 0, 10, 30} becomes {0, 10, 10, 30} and then {0, 10, 10, 20}.
const SubtractCase kSubtractCases[] = {
    {"hole in the middle splits into four",
     {{0, 0, 30, 30}}, {{10, 10, 20, 20}},
     {{0, 0, 10, 30}, {20, 0, 30, 30}, {10, 0, 20, 10}, {10, 20, 20, 30}}},
    {"disjoint rectangle stays whole", {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {{0, 0, 10, 10}}},
    {"covered rectangle disappears", {{5, 5, 10, 10}}, {{0, 0, 20, 20}}, {}},
    {"overlap at the bottom leaves the top strip", {{0, 0, 10, 10}}, {{5, -5, 15, 15}},
     {{0, 0, 5, 10}}},
    {"overlap at the left leaves the right strip", {{0, 0, 10, 10}}, {{-5, -5, 15, 4}},
     {{0, 4, 10, 10}}},
    {"pieces are cut by every later rectangle", {{0, 0, 10, 30}},
     {{0, 0, 10, 10}, {0, 20, 10, 30}}, {{0, 10, 10, 20}}},
    {"each rectangle of this region is cut", {{0, 0, 10, 10}, {20, 0, 30, 10}},
     {{5, 0, 25, 10}}, {{0, 0, 5, 10}, {25, 0, 30, 10}}},
    {"nothing to subtract", {{0, 0, 10, 10}}, {}, {{0, 0, 10, 10}}},
};

TEST(RegionTest, SubtractKeepsWhatTheOtherDoesNotCover)
{
    for (const SubtractCase& c : kSubtractCases) {
        SCOPED_TRACE(c.name);
        const Region result = regionOf(c.minuend).subtract(regionOf(c.subtrahend));
        EXPECT_EQ(result.rects, c.expected);
        EXPECT_EQ(result.mergeSlackPercent, 35);
    }
}

// Every pixel of a small canvas, marked when some rectangle covers it.
class Coverage
{
public:
    static constexpr int32_t kSize = 320;

    explicit Coverage(const Rects& rects) : covered(kSize * kSize, false)
    {
        for (const Rect& rect : rects) {
            // Without clipping, an x past 319 would mark a pixel of the next row, and a y past 319
            // would index outside the vector.
            const Rect clipped = rect.intersected({0, 0, kSize, kSize});
            for (int32_t y = clipped.top; y < clipped.bottom; ++y)
                for (int32_t x = clipped.left; x < clipped.right; ++x)
                    covered[y * kSize + x] = true;
        }
    }

    // One-way: other may cover more, as a merged box does, but not less.
    bool within(const Coverage& other) const
    {
        for (size_t i = 0; i < covered.size(); ++i)
            if (covered[i] && !other.covered[i])
                return false;
        return true;
    }

private:
    std::vector<bool> covered;
};

TEST(RegionTest, CoalesceAndCapNeverUncoverPixels)
{
    // The fixed seed makes a failing trial repeatable, though another standard library's
    // distributions may draw other numbers from it.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int32_t> position(0, Coverage::kSize - 1);
    std::uniform_int_distribution<int32_t> extent(1, 16);
    std::uniform_int_distribution<int> count(1, 600);
    int trialsOverTheLimit = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Rects input;
        Region region;
        for (int n = count(random); n > 0; --n) {
            const int32_t x = position(random);
            const int32_t y = position(random);
            // Elements in braces are evaluated left to right, so the height is always drawn before
            // the width.
            const Rect rect{y, x, std::min(y + extent(random), Coverage::kSize),
                            std::min(x + extent(random), Coverage::kSize)};
            input.push_back(rect);
            region.add(rect);
        }
        const Coverage before(input);
        ASSERT_TRUE(before.within(Coverage(region.rects))) << "adding lost pixels";

        // Coalesced as a copy, so that cap below still starts from the list as add left it. The
        // count shows how often merging alone was not enough to get under the limit.
        Region coalesced = region;
        coalesced.coalesce(true);
        coalesced.coalesce(false);
        trialsOverTheLimit += coalesced.rects.size() > Region::kCapLimit;

        region.cap();
        ASSERT_LE(region.rects.size(), Region::kCapLimit);
        ASSERT_TRUE(before.within(Coverage(region.rects))) << "capping lost pixels";
    }
    EXPECT_GT(trialsOverTheLimit, 10) << "the inputs should exercise the box of the smallest";
}

} // namespace
} // namespace Vonari
