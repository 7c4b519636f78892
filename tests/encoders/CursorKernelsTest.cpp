/*
 * Checks three row kernels that deal with alpha: packing alphas into a one-bit mask, looking for a
 * non-zero alpha, and blending a layer over BGRA pixels. The checks run inside forEachKernelPath,
 * so one expectation has to hold on every path. The row tests compare the kernels with plain
 * per-pixel loops over many lengths and misalignments, and guards around the buffers show writes
 * outside the row.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::destinationMisalignment;
using kernel_test::forEachKernelPath;
using kernel_test::guardedCopy;
using kernel_test::GuardedBuffer;
using kernel_test::kLengths;
using kernel_test::patternBytes;
using kernel_test::rowLengths;
using kernel_test::sourceMisalignment;

TEST(AlphaToMask, TenPixelsFillTwoBytesMostSignificantFirst)
{
    // Alphas: above, equal to and below the threshold; pixels 8 and 9 above.
    const uint8_t alphas[10] = {97, 96, 95, 255, 0, 200, 96, 97, 255, 150};
    std::vector<uint32_t> pixels;
    for (uint8_t a : alphas)
        pixels.push_back(uint32_t(a) << 24 | 0x00FFFFFF);
    forEachKernelPath([&] {
        // Starts out non-zero, so the kernel has to write whole bytes and not just set bits. The
        // second byte holds two pixels, and its six unused low bits must come out as 0.
        uint8_t mask[2] = {0xAA, 0xAA};
        alphaToMask(pixels.data(), pixels.size(), 96, mask);
        EXPECT_EQ(mask[0], 0b10010101);
        EXPECT_EQ(mask[1], 0b11000000);
    });
}

TEST(AlphaToMask, RowsMatchTheReference)
{
    const std::vector<size_t>& lengths = rowLengths();
    // 127 and 128 lie on either side of the sign bit, where a signed byte comparison would get the
    // order wrong. At 255 no alpha is above the threshold, so the whole mask is clear.
    for (int threshold : {0, 1, 96, 127, 128, 254, 255}) {
        SCOPED_TRACE(threshold);
        forEachKernelPath([&] {
            for (size_t i = 0; i < lengths.size(); ++i) {
                const size_t n = lengths[i];
                SCOPED_TRACE(n);
                std::vector<uint8_t> bytes = patternBytes(n * 4, uint32_t(n));
                // Every third alpha sits just below, on or just above the threshold.
                for (size_t p = 0; p < n; p += 3)
                    bytes[p * 4 + 3] = uint8_t(std::clamp(threshold + int(p / 3 % 3) - 1, 0, 255));
                // Whole pixels, at any 4-byte offset from a 16-byte boundary.
                GuardedBuffer source(bytes.size(), 0, sourceMisalignment(i) / 4 * 4);
                std::copy(bytes.begin(), bytes.end(), source.data());
                // Rounds up to whole bytes: 9 pixels need (9 + 7) / 8 = 2, and pixel 8 lands in
                // the top bit of the second.
                const size_t maskBytes = (n + 7) / 8;
                GuardedBuffer mask(maskBytes, 0xFF, destinationMisalignment(i));
                alphaToMask(reinterpret_cast<const uint32_t*>(source.data()), n,
                            uint8_t(threshold), mask.data());
                std::vector<uint8_t> expected(maskBytes, 0);
                for (size_t p = 0; p < n; ++p)
                    if (bytes[p * 4 + 3] > threshold)
                        expected[p / 8] |= uint8_t(0x80 >> (p % 8));
                EXPECT_EQ(mask.contents(), expected);
                EXPECT_TRUE(mask.guardIntact());
            }
        });
    }
}

TEST(HasAlpha, FindsANonZeroFourthByteAnywhere)
{
    forEachKernelPath([] {
        for (size_t n : kLengths) {
            std::vector<uint32_t> pixels(n, 0x00FFFFFF);
            EXPECT_FALSE(hasAlpha(pixels.data(), n)) << n;
            for (size_t at = 0; at < n; ++at) {
                // The smallest non-zero alpha over a black colour, so neither the colour bytes nor
                // a high alpha bit can give the answer. The pixel is reset afterwards so that each
                // position is tested alone.
                pixels[at] = 0x01000000;
                EXPECT_TRUE(hasAlpha(pixels.data(), n)) << n << " at " << at;
                pixels[at] = 0x00FFFFFF;
            }
        }
    });
}

TEST(BlendOverBGRA, TransparentLeavesAndOpaqueReplacesTheColour)
{
    const uint8_t destination[4] = {10, 20, 30, 40};
    struct Case
    {
        const char* what;
        uint8_t layer[4];
        uint8_t out[4];
    };
    // In the half case 127 / 255 of the destination remains: 10 gives 4, 20 gives 9 and 30 gives
    // 14, each rounded down. Adding the layer makes 104, 9 and 269, and the last is clamped to
    // 255. The destination's fourth byte stays 40 in each case.
    constexpr Case kCases[] = {
        {"transparent", {0, 0, 0, 0}, {10, 20, 30, 40}},
        {"opaque", {200, 100, 50, 255}, {200, 100, 50, 40}},
        {"half", {100, 0, 255, 128}, {104, 9, 255, 40}},
        {"additive glow", {255, 255, 255, 0}, {255, 255, 255, 40}},
    };
    forEachKernelPath([&] {
        for (const Case& c : kCases) {
            uint8_t dst[4];
            std::memcpy(dst, destination, 4);
            blendOverBGRA(c.layer, dst, 1);
            EXPECT_TRUE(std::equal(dst, dst + 4, c.out)) << c.what;
        }
    });
}

// The blend by its definition, d x (255 - a) / 255 with an exact division.
std::vector<uint8_t> referenceBlend(const std::vector<uint8_t>& layer, std::vector<uint8_t> dst)
{
    // The division truncates before the layer is added. The sum is an int that can reach 255 + 255
    // = 510 when the layer is not premultiplied, so it is clamped before it is narrowed. The
    // fourth byte is skipped and keeps its destination value.
    for (size_t i = 0; i < dst.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            dst[i + c] =
                uint8_t(std::min(255, layer[i + c] + dst[i + c] * (255 - layer[i + 3]) / 255));
    return dst;
}

TEST(BlendOverBGRA, RowsMatchTheExactDivision)
{
    const std::vector<size_t>& lengths = rowLengths();
    forEachKernelPath([&] {
        for (size_t i = 0; i < lengths.size(); ++i) {
            const size_t n = lengths[i];
            SCOPED_TRACE(n);
            const std::vector<uint8_t> layerBytes = patternBytes(n * 4, uint32_t(n));
            const std::vector<uint8_t> under = patternBytes(n * 4, uint32_t(n + 1000));
            GuardedBuffer layer = guardedCopy(layerBytes, sourceMisalignment(i));
            GuardedBuffer dst = guardedCopy(under, destinationMisalignment(i));
            blendOverBGRA(layer.data(), dst.data(), n);
            EXPECT_EQ(dst.contents(), referenceBlend(layerBytes, under));
            EXPECT_TRUE(dst.guardIntact());
            EXPECT_EQ(layer.contents(), layerBytes);
        }
    });
}

// Every pair of destination byte and alpha, with layer colours both premultiplied (at most the
// alpha) and not (saturating), in one row long enough for every body's groups.
TEST(BlendOverBGRA, EveryDestinationAndAlpha)
{
    std::vector<uint8_t> layer, under;
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned d = 0; d < 256; ++d) {
            // With a = 10 and d = 20 the first colour is 140 % 11 = 8, within the alpha. The
            // second is 235 over a destination of 235, which gives 235 + 225 and saturates.
            layer.insert(layer.end(),
                         {uint8_t(d * 7 % (a + 1)), uint8_t(a), uint8_t(255 - d), uint8_t(a)});
            under.insert(under.end(),
                         {uint8_t(d), uint8_t(255 - d), uint8_t(d ^ 0x55), uint8_t(d)});
        }
    }
    const std::vector<uint8_t> expected = referenceBlend(layer, under);
    forEachKernelPath([&] {
        // The blend works in place, so each path needs a fresh destination.
        std::vector<uint8_t> dst = under;
        blendOverBGRA(layer.data(), dst.data(), dst.size() / 4);
        EXPECT_EQ(dst, expected);
    });
}

} // namespace
} // namespace Vonari
