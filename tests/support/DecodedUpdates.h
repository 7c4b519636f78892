#pragma once

#include "support/DecodingHarness.h"
#include "support/PixelMismatch.h"
#include "support/SyntheticFrames.h"

#include "base/Image.h"
#include "base/Rect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Vonari {

// One update a test sends: its picture and the rectangles of it that go out.
struct DecodedUpdate
{
    const char* name;
    Image source;
    std::vector<Rect> rects; // top, left, bottom, right
};

// Busy, noisy and flat pictures, whole, in odd pieces at the edges and in strips.
inline std::vector<DecodedUpdate> variedUpdates(int32_t width, int32_t height)
{
    std::vector<DecodedUpdate> updates;
    updates.push_back({"busy, whole frame", busyFrame(width, height), {{0, 0, height, width}}});
    updates.push_back({"noise, odd sizes at the edges",
                       noiseFrame(width, height),
                       {{0, 0, 1, 1},
                        {0, width - 1, height, width},
                        {height - 1, 1, height, width - 1},
                        {5, 3, 5 + 130, 3 + 129},
                        {70, 140, 73, 197}}});
    updates.push_back(
        {"flat, one band", flatFrame(width, height, 0x00C05A21), {{40, 0, 90, width}}});
    const int32_t third = height / 3;
    updates.push_back({"busy again, in strips",
                       busyFrame(width, height),
                       {{0, 0, third, width},
                        {third, 0, 2 * third, width},
                        {2 * third, 0, height, width}}});
    return updates;
}

// Each update in turn over one connection: what the client shows after it is the pictures'
// rectangles drawn over what it showed before.
inline void expectDecodedInTurn(DecodingHarness& harness,
                                const std::vector<DecodedUpdate>& updates)
{
    ASSERT_FALSE(updates.empty());
    const int32_t width = updates.front().source.width;
    const int32_t height = updates.front().source.height;
    Image shown = flatFrame(width, height, 0);
    for (const DecodedUpdate& update : updates) {
        SCOPED_TRACE(update.name);
        for (const Rect& rect : update.rects) {
            for (int32_t y = rect.top; y < rect.bottom; ++y) {
                const size_t at = shown.stride() * size_t(y) + size_t(rect.left) * 4;
                std::memcpy(shown.data() + at, update.source.data() + at,
                            size_t(rect.width()) * 4);
            }
        }
        const Image decoded = harness.roundTrip(update.source, update.rects);
        ASSERT_FALSE(decoded.isEmpty()) << harness.error();
        EXPECT_EQ(firstPixelMismatch(decoded, shown, {{0, 0, height, width}}), "");
    }
}

} // namespace Vonari
