#pragma once

#include "base/Rect.h"
#include "encoders/Encoder.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace Vonari {

// A rectangle and the pieces an encoder should cut it into, in order.
struct SplitCase
{
    const char* name;
    Rect rect; // top, left, bottom, right
    std::vector<Rect> pieces;
};

// Each case's pieces are appended, in order, after what the work list already holds.
inline void expectSplits(Encoder& encoder, std::span<const SplitCase> cases)
{
    const Rect earlier{1, 2, 3, 4};
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rect> workList{earlier};
        encoder.splitRect(c.rect, workList);
        std::vector<Rect> expected{earlier};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(workList, expected);
    }
}

} // namespace Vonari
