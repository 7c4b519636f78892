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

// The pictures the server's test pattern of the given size shows at ticks 0 to count - 1,
// drawn by the server's own capture on a clock of the test's.
inline std::vector<Image> testPatternPictures(int32_t width, int32_t height, int count)
{
    ManualClock clock;
    TestPatternCapture pattern(width, height, clock);
    EXPECT_TRUE(pattern.start());
    std::vector<Image> pictures(count);
    for (Image& picture : pictures) {
        pattern.grab();
        EXPECT_TRUE(pattern.copyFrame(picture));
        clock.advance(TestPatternCapture::kTickNs);
    }
    return pictures;
}

// The picture it shows after that many ticks: its checkerboard moves a pixel a tick.
inline Image testPatternAt(int32_t width, int32_t height, int ticks)
{
    return testPatternPictures(width, height, ticks + 1).back();
}

// The reference pattern's pictures at ticks 0 to count - 1.
inline std::vector<Image> referencePatternPictures(int count)
{
    return testPatternPictures(kReferencePatternWidth, kReferencePatternHeight, count);
}

} // namespace Vonari
