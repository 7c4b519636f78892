/*
 * Checks rotateBGRA on 32-bit pixels for types 0 to 3, for an unlisted type and for input that
 * must leave the destination untouched. The `rotated` helper turns strides given in pixels into
 * bytes and returns the whole destination buffer, padding included. Small images are compared with
 * outputs written out by hand, a larger one with a coordinate formula. These comparisons run
 * inside forEachKernelPath, while the test of empty input calls the function directly.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::forEachKernelPath;

// Pixels as 32-bit values, each one unique, in rows of a given stride (in pixels).
std::vector<uint32_t> numberedImage(int width, int height, int stridePixels)
{
    // The fill value stays in the padding after each row, so a kernel that reads beyond `width`
    // carries 0xDEADBEEF into its output.
    std::vector<uint32_t> image(size_t(stridePixels) * size_t(height), 0xDEADBEEF);
    // For example x = 2, y = 1 gives 0x01010002. The added 0x01000000 keeps even pixel (0, 0) from
    // being 0, the value `rotated` clears its destination to.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[size_t(y * stridePixels + x)] = uint32_t(y << 16 | x) + 0x01000000;
    return image;
}

std::vector<uint32_t> rotated(const std::vector<uint32_t>& src, int width, int height,
                              int srcStridePixels, int type, int dstStridePixels, int dstRows)
{
    // The buffer must hold the turned image: for types 1 and 3 that is `height` pixels across and
    // `width` rows.
    std::vector<uint32_t> dst(size_t(dstStridePixels) * size_t(dstRows), 0);
    rotateBGRA(reinterpret_cast<const uint8_t*>(src.data()), width, height,
               size_t(srcStridePixels) * 4, type, reinterpret_cast<uint8_t*>(dst.data()),
               size_t(dstStridePixels) * 4);
    return dst;
}

TEST(RotateBGRA, TwoByOneQuarterTurns)
{
    const std::vector<uint32_t> ab{0xA, 0xB};
    forEachKernelPath([&] {
        EXPECT_EQ(rotated(ab, 2, 1, 2, 1, 1, 2), (std::vector<uint32_t>{0xA, 0xB}));
        EXPECT_EQ(rotated(ab, 2, 1, 2, 3, 1, 2), (std::vector<uint32_t>{0xB, 0xA}));
        EXPECT_EQ(rotated(ab, 2, 1, 2, 2, 2, 1), (std::vector<uint32_t>{0xB, 0xA}));
    });
}

TEST(RotateBGRA, ThreeByTwoInEveryDirection)
{
    // 1 2 3
    // 4 5 6
    const std::vector<uint32_t> src{1, 2, 3, 4, 5, 6};
    struct Case
    {
        int type, dstWidth, dstHeight;
        std::vector<uint32_t> out;
    };
    // Type 1 turns clockwise: the left column 1, 4 read upwards becomes the first row 4, 1. Type 9
    // must copy just as type 0 does.
    const Case cases[] = {
        {1, 2, 3, {4, 1, 5, 2, 6, 3}},
        {2, 3, 2, {6, 5, 4, 3, 2, 1}},
        {3, 2, 3, {3, 6, 2, 5, 1, 4}},
        {0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {9, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    forEachKernelPath([&] {
        for (const Case& c : cases)
            EXPECT_EQ(rotated(src, 3, 2, 3, c.type, c.dstWidth, c.dstHeight), c.out) << c.type;
    });
}

TEST(RotateBGRA, LargeImagesWithPaddedStridesCrossTileEdges)
{
    constexpr int kWidth = 37;
    constexpr int kHeight = 70;
    constexpr int kSrcStride = kWidth + 3;
    const std::vector<uint32_t> src = numberedImage(kWidth, kHeight, kSrcStride);
    const auto at = [&](int x, int y) { return src[size_t(y * kSrcStride + x)]; };
    forEachKernelPath([&] {
        for (int type : {0, 1, 2, 3}) {
            SCOPED_TRACE(type);
            const bool quarter = type == 1 || type == 3;
            const int dstWidth = quarter ? kHeight : kWidth;
            const int dstHeight = quarter ? kWidth : kHeight;
            const int dstStride = dstWidth + 5;
            const std::vector<uint32_t> dst =
                rotated(src, kWidth, kHeight, kSrcStride, type, dstStride, dstHeight);
            for (int y = 0; y < dstHeight; ++y) {
                for (int x = 0; x < dstWidth; ++x) {
                    // Looks up the source pixel for each destination pixel. At (0, 0), type 1
                    // takes the bottom-left at(0, 69), type 2 at(36, 69) and type 3 the top-right
                    // at(36, 0).
                    const uint32_t expected = type == 1 ? at(y, kHeight - 1 - x)
                        : type == 2                     ? at(kWidth - 1 - x, kHeight - 1 - y)
                        : type == 3                     ? at(kWidth - 1 - y, x)
                                                        : at(x, y);
                    ASSERT_EQ(dst[size_t(y * dstStride + x)], expected) << x << "," << y;
                }
                // The padding of each destination row is left alone.
                ASSERT_EQ(dst[size_t(y * dstStride + dstWidth)], 0u) << y;
            }
        }
    });
}

TEST(RotateBGRA, NothingHappensForEmptyOrMissingImages)
{
    const std::vector<uint32_t> src{1, 2, 3, 4};
    // Filled with 7 rather than 0, so that clearing the destination would also show up as a
    // change.
    std::vector<uint32_t> dst(4, 7);
    auto* out = reinterpret_cast<uint8_t*>(dst.data());
    const auto* in = reinterpret_cast<const uint8_t*>(src.data());
    rotateBGRA(in, 0, 2, 8, 1, out, 8);
    rotateBGRA(in, 2, -2, 8, 2, out, 8);
    rotateBGRA(nullptr, 2, 2, 8, 3, out, 8);
    rotateBGRA(in, 2, 2, 8, 0, nullptr, 8);
    EXPECT_EQ(dst, (std::vector<uint32_t>(4, 7)));
}

} // namespace
} // namespace Vonari
