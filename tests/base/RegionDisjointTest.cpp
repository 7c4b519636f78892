/*
 * Checks how a list of rectangles is made free of overlap and how it is cut down to a limited
 * number. Hand-written cases fix the exact pieces and their order, and random lists are painted
 * onto a grid to compare coverage before and after. Rectangles are top, left, bottom, right, with
 * the last two exclusive.
 */
#include "base/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace Vonari {
namespace {

// The expected list is compared in order, since earlier rectangles stay whole and later ones are
// cut.
struct DisjointCase
{
    const char* name;
    std::vector<Rect> list;
    std::vector<Rect> expected;
};

TEST(RegionDisjoint, EachRectangleLosesWhatEarlierOnesCover)
{
    // In the case cut in turn, the third rectangle spans rows 0 to 6. The first takes rows 0 to 2,
    // the second rows 4 to 6, and {2, 4, 4, 6} remains. Pieces above and below keep the full
    // width; those left and right fill just the rows between.
    const DisjointCase cases[] = {
        {"apart, kept whole and in order",
         {{0, 2, 2, 4}, {0, 0, 2, 2}, {5, 5, 6, 6}},
         {{0, 2, 2, 4}, {0, 0, 2, 2}, {5, 5, 6, 6}}},
        {"a repeat and a contained one vanish",
         {{0, 0, 4, 4}, {0, 0, 4, 4}, {1, 1, 2, 2}},
         {{0, 0, 4, 4}}},
        {"around an earlier one: above, below, left, right",
         {{2, 2, 4, 4}, {0, 0, 6, 6}},
         {{2, 2, 4, 4}, {0, 0, 2, 6}, {4, 0, 6, 6}, {2, 0, 4, 2}, {2, 4, 4, 6}}},
        {"pieces are cut by the next earlier one in turn",
         {{0, 0, 2, 10}, {4, 0, 6, 10}, {0, 4, 6, 6}},
         {{0, 0, 2, 10}, {4, 0, 6, 10}, {2, 4, 4, 6}}},
        {"empty ones go", {{0, 0, 0, 5}, {1, 1, 2, 2}, {3, 3, 3, 3}}, {{1, 1, 2, 2}}},
        {"nothing", {}, {}},
    };
    // Shared by all cases, so that leftovers from one call would show up in the next.
    std::vector<Rect> scratch;
    for (const DisjointCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rect> list = c.list;
        Region::makeDisjoint(list, scratch);
        EXPECT_EQ(list, c.expected);
    }
}

TEST(RegionDisjoint, ScatteredRectanglesCoverTheSamePixelsWithoutOverlap)
{
    constexpr int32_t kSide = 64;
    // Rectangles reach 8 pixels before the side's start and 32 past its end.
    constexpr int32_t kOffset = 10;
    // The furthest end is 72 + 72 / 3 = 96, which the offset turns into 106, within the grid's 112
    // cells; the lowest start, -8, becomes 2.
    constexpr int32_t kGrid = kSide + 48;
    // A fixed seed repeats the same rectangles on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(-8, kSide + 8);
    std::vector<Rect> scratch;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<Rect> list;
        for (int i = 0; i < 40; ++i) {
            const int32_t top = coordinate(random);
            const int32_t left = coordinate(random);
            // The drawn extent can be zero or negative, -8 / 3 giving -2, so some rectangles are
            // empty. paint draws nothing for these, and they must not survive in the result.
            list.push_back({top, left, top + coordinate(random) / 3, left + coordinate(random) / 3});
        }
        // makeDisjoint works in place, so the input is kept for painting.
        const std::vector<Rect> original = list;
        Region::makeDisjoint(list, scratch);

        std::array<int, kGrid * kGrid> before{};
        std::array<int, kGrid * kGrid> after{};
        const auto paint = [](auto& cells, const Rect& r) {
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    ++cells[size_t((y + kOffset) * kGrid + x + kOffset)];
        };
        for (const Rect& r : original)
            paint(before, r);
        for (const Rect& r : list) {
            EXPECT_FALSE(r.isEmpty());
            paint(after, r);
        }
        for (size_t i = 0; i < before.size(); ++i) {
            // A count of 2 would mean an overlap, 0 on a covered cell a gap, and 1 on an uncovered
            // cell a piece that reaches too far.
            ASSERT_EQ(after[i], before[i] > 0 ? 1 : 0) << "cell " << i;
        }
    }
}

TEST(RegionDisjoint, KeepLargestLeavesTheRestToTheCarriedList)
{
    // The areas are 3, 5, 1, 4 and 2, all different, so which three are the largest is never in
    // doubt.
    const std::vector<Rect> list{{0, 0, 1, 3}, {2, 0, 3, 5}, {4, 0, 5, 1}, {6, 0, 7, 4},
                                 {8, 0, 9, 2}};
    std::vector<Rect> kept = list;
    std::vector<Rect> carried{{20, 20, 21, 21}};
    Region::keepLargest(kept, 3, carried);
    EXPECT_EQ(kept, (std::vector<Rect>{{2, 0, 3, 5}, {6, 0, 7, 4}, {0, 0, 1, 3}}));
    // The order of the carried rectangles is left open, so they are sorted by top before
    // comparing. The first element is left out of the sort because it was there before and must
    // stay in front.
    std::sort(carried.begin() + 1, carried.end(),
              [](const Rect& a, const Rect& b) { return a.top < b.top; });
    EXPECT_EQ(carried, (std::vector<Rect>{{20, 20, 21, 21}, {4, 0, 5, 1}, {8, 0, 9, 2}}));

    std::vector<Rect> few = list;
    std::vector<Rect> none;
    // Five rectangles with a limit of five: even their order must stay, although a larger one
    // stands behind a smaller one.
    Region::keepLargest(few, 5, none);
    EXPECT_EQ(few, list) << "at the limit nothing moves";
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace Vonari
