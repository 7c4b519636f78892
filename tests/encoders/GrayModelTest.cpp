/*
 * Checks GrayModel on an 8 x 6 picture kept as two parallel byte arrays, plane for levels and
 * known for flags, both indexed by row * width + column. The tests start from one sample with a
 * single unknown pixel and call isKnown, learn, markUnknown and copy with areas inside, across and
 * outside the edges. Changes are compared pixel by pixel with results worked out in plain loops.
 * The edge rules differ: learning and forgetting are clipped to the model, whereas a copy that
 * reaches outside it changes nothing.
 */
#include "encoders/GrayModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 6;

// Every level different; every pixel known but (5, 4).
GrayModel sampleModel()
{
    GrayModel model;
    model.reset(kWidth, kHeight);
    for (size_t i = 0; i < model.plane.size(); ++i) {
        // Levels run from 1 to 48, so a pixel moved to the wrong place shows up by its value.
        model.plane[i] = uint8_t(i + 1);
        model.known[i] = 1;
    }
    // Index 37 loses its flag but keeps its level, 38.
    model.known[4 * kWidth + 5] = 0;
    return model;
}

struct Area
{
    int32_t x, y, w, h;
};

std::string describe(const Area& a)
{
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.w) + "x"
        + std::to_string(a.h);
}

TEST(GrayModel, AnAreaIsKnownOnlyInsideTheModelAndWhenEveryPixelIs)
{
    struct Case
    {
        Area area;
        bool known;
    };
    // An 8 x 4 area stops just above the unknown pixel in row 4 and an 8 x 5 one takes it in. The
    // 2 x 2 area at (6, 4) ends exactly in the bottom right corner, while {7, 0, 2, 1} is one
    // column too wide and {0, 5, 1, 2} one row too tall.
    constexpr Case kCases[] = {
        {{0, 0, 8, 4}, true},  {{0, 0, 8, 5}, false}, {{5, 4, 1, 1}, false},
        {{6, 4, 2, 2}, true},  {{-1, 0, 2, 2}, false}, {{0, -1, 2, 2}, false},
        {{7, 0, 2, 1}, false}, {{0, 5, 1, 2}, false},
    };
    const GrayModel model = sampleModel();
    for (const Case& c : kCases) {
        SCOPED_TRACE(describe(c.area));
        EXPECT_EQ(model.isKnown(c.area.x, c.area.y, c.area.w, c.area.h), c.known);
    }
    EXPECT_FALSE(GrayModel{}.isKnown(0, 0, 1, 1)) << "an empty model knows nothing";
}

TEST(GrayModel, ForgettingAndLearningKeepToTheModel)
{
    struct Case
    {
        const char* name;
        Area area;
        bool learn; // else forget
        std::vector<int> changedRows; // the rows whose flags or levels change, from the left
        // Half-open: right is one past the last changed column, so 6 and 8 mean columns 6 and 7.
        int32_t left, right;          // the columns that change in those rows
    };
    const Case kCases[] = {
        {"forget past the top left", {-2, -2, 4, 4}, false, {0, 1}, 0, 2},
        {"forget past the bottom right", {6, 4, 10, 10}, false, {4, 5}, 6, 8},
        {"learn past the left and the bottom", {-1, 4, 3, 3}, true, {4, 5}, 0, 2},
        {"learn past the right and the top", {6, -2, 4, 3}, true, {0}, 6, 8},
        {"learn entirely above", {0, -3, 4, 2}, true, {}, 0, 0},
        {"forget entirely right of it", {8, 0, 2, 2}, false, {}, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GrayModel model = sampleModel();
        const GrayModel before = model;
        // Learnt levels are 200 + their index in the area's own rows.
        std::vector<uint8_t> levels(size_t(c.area.w * c.area.h));
        // The largest learnt area has 12 pixels, so learnt levels end at 211 and cannot be
        // mistaken for the sample's 1 to 48. The 10 x 10 area would wrap past 255, but it is only
        // forgotten.
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = uint8_t(200 + i);
        if (c.learn)
            model.learn(c.area.x, c.area.y, c.area.w, c.area.h, levels.data());
        else
            model.markUnknown(c.area.x, c.area.y, c.area.w, c.area.h);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                const size_t at = size_t(y * kWidth + x);
                const bool inRow = std::find(c.changedRows.begin(), c.changedRows.end(), y)
                    != c.changedRows.end();
                const bool changed = inRow && x >= c.left && x < c.right;
                if (!changed) {
                    EXPECT_EQ(model.plane[at], before.plane[at]);
                    EXPECT_EQ(model.known[at], before.known[at]);
                } else if (c.learn) {
                    // The index counts from the unclipped corner. Learning 3 columns from x = -1
                    // puts levels[1], 201, at (0, 4), so clipping has to skip the cut columns and
                    // rows in the source too.
                    EXPECT_EQ(model.plane[at],
                              levels[size_t((y - c.area.y) * c.area.w + (x - c.area.x))]);
                    EXPECT_EQ(model.known[at], 1);
                } else {
                    // Forgetting clears the flag alone and leaves the old level in plane.
                    EXPECT_EQ(model.plane[at], before.plane[at]);
                    EXPECT_EQ(model.known[at], 0);
                }
            }
        }
    }
}

TEST(GrayModel, ACopyMovesLevelsAndKnowledgeAsTheyWereBeforeIt)
{
    struct Case
    {
        const char* name;
        int32_t srcX, srcY, dstX, dstY, w, h;
        bool moves;
    };
    // Overlaps run in several directions because no single copying order suits them all: going
    // down one row from the top would overwrite row 1 before it was read. The upward copy also
    // carries the unknown pixel from (5, 4) to (5, 3).
    constexpr Case kCases[] = {
        {"down one row, overlapping", 0, 0, 0, 1, 4, 5, true},
        {"up one row, overlapping", 1, 2, 1, 1, 5, 4, true},
        {"right one column, overlapping", 0, 1, 1, 1, 7, 3, true},
        {"left two columns, overlapping", 3, 0, 1, 0, 5, 6, true},
        {"diagonally, overlapping", 1, 1, 2, 2, 6, 4, true},
        {"the whole model onto itself", 0, 0, 0, 0, 8, 6, true},
        {"a negative source", -1, 0, 0, 0, 2, 2, false},
        {"a destination past the right", 0, 0, 7, 0, 2, 2, false},
        {"a source past the bottom", 0, 5, 0, 0, 2, 2, false},
        {"no width", 0, 0, 1, 1, 0, 2, false},
        {"no height", 0, 0, 1, 1, 2, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GrayModel model = sampleModel();
        GrayModel expected = model;
        // Where nothing moves, expected stays the plain sample, so not even the part of the area
        // that would fit may be copied.
        if (c.moves) {
            const GrayModel before = model;
            for (int32_t y = 0; y < c.h; ++y) {
                for (int32_t x = 0; x < c.w; ++x) {
                    const size_t from = size_t((c.srcY + y) * kWidth + c.srcX + x);
                    const size_t to = size_t((c.dstY + y) * kWidth + c.dstX + x);
                    expected.plane[to] = before.plane[from];
                    expected.known[to] = before.known[from];
                }
            }
        }
        model.copy(c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h);
        EXPECT_EQ(model.plane, expected.plane);
        EXPECT_EQ(model.known, expected.known);
    }
    GrayModel empty;
    empty.copy(0, 0, 0, 1, 1, 1);
    EXPECT_TRUE(empty.plane.empty());
}

} // namespace
} // namespace Vonari
