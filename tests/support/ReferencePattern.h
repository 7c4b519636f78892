#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "core/TestPatternCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Vonari {

// The test pattern as the serving tests run it, small enough that a whole picture crosses in
// a few updates.
constexpr int32_t kReferencePatternWidth = 320;
constexpr int32_t kReferencePatternHeight = 240;
constexpr Rect kWholeReferencePattern{0, 0, kReferencePatternHeight, kReferencePatternWidth};

// The pictures that pattern shows at ticks 0 to count - 1, drawn by the server's own capture
// on a clock of the test's.
inline std::vector<Image> referencePatternPictures(int count)
{
    ManualClock clock;
    TestPatternCapture pattern(kReferencePatternWidth, kReferencePatternHeight, clock);
    EXPECT_TRUE(pattern.start());
    std::vector<Image> pictures(count);
    for (Image& picture : pictures) {
        pattern.grab();
        pattern.copyFrame(picture);
        clock.advance(TestPatternCapture::kTickNs);
    }
    return pictures;
}

} // namespace Vonari
