/*
 * Checks the conversion of half-float RGBA rows to 8-bit BGRA, both against bytes fixed by hand
 * and against a scalar reference. Pixels packed by halfPixel go through halfFloatToSrgb once for
 * each path that forEachKernelPath runs, while referenceRow builds the expected row one pixel at a
 * time from decodeHalf, the tone curve and encode. The reference looks its bytes up in
 * srgbEncodeTable, so that table's entries are pinned first by a test of their own. Rows are
 * compared byte for byte, with no tolerance.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::forEachKernelPath;
using kernel_test::GuardedBuffer;
using kernel_test::kLengths;
using kernel_test::patternBytes;

constexpr uint16_t kOne = 0x3C00;
constexpr uint16_t kMinusOne = 0xBC00;
constexpr uint16_t kInfinity = 0x7C00;
constexpr uint16_t kNaN = 0x7E00;

// Red sits in the lowest 16 bits and alpha in the highest, which is the order decodeHalf's callers
// shift the channels out again.
uint64_t halfPixel(uint16_t r, uint16_t g, uint16_t b, uint16_t a = kOne)
{
    return uint64_t(r) | uint64_t(g) << 16 | uint64_t(b) << 32 | uint64_t(a) << 48;
}

TEST(SrgbEncodeTable, RisesFromBlackToWhite)
{
    const std::array<uint8_t, 4096>& table = srgbEncodeTable();
    EXPECT_EQ(&table, &srgbEncodeTable());
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[12], 10); // the last entry on the linear segment
    // Entry 3292 is where white lands: its luminance is 1, the curve gives 2.54 / 3.16 = 0.8038,
    // and 0.8038 x 4096 truncates to 3292. Hence the 232 in the white case below.
    EXPECT_EQ(table[3292], 232);
    EXPECT_EQ(table[4095], 255);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
}

struct ToneCase
{
    const char* what;
    uint64_t pixel;
    std::array<uint8_t, 4> bgra;
};

TEST(HalfFloatToSrgb, ToneMapsOnLuminanceAndKeepsTheHue)
{
    // Expected bytes are blue first. Pure red has luminance 0.2126, which the curve takes to about
    // 0.319; the red channel is then scaled by 0.319 / 0.2126 to about 1.5 and clipped to 1, so it
    // comes out as 255.
    const ToneCase cases[] = {
        {"white", halfPixel(kOne, kOne, kOne), {232, 232, 232, 255}},
        {"black", halfPixel(0, 0, 0), {0, 0, 0, 255}},
        {"pure red saturates", halfPixel(kOne, 0, 0), {0, 0, 255, 255}},
        {"mid grey 0.18", halfPixel(0x31C3, 0x31C3, 0x31C3), {141, 141, 141, 255}},
        {"orange 0.5 0.25 0.125", halfPixel(0x3800, 0x3400, 0x3000), {119, 163, 222, 255}},
        {"bright 4 2 1", halfPixel(0x4400, 0x4000, kOne), {169, 230, 255, 255}},
        {"negative, infinite and NaN count as 0", halfPixel(kMinusOne, kInfinity, kNaN),
         {0, 0, 0, 255}},
        {"only the valid channel counts", halfPixel(kOne, kMinusOne, kNaN), {0, 0, 255, 255}},
        {"alpha is ignored", halfPixel(kOne, kOne, kOne, 0), {232, 232, 232, 255}},
    };
    forEachKernelPath([&] {
        for (const ToneCase& c : cases) {
            std::array<uint8_t, 4> out{};
            halfFloatToSrgb(&c.pixel, out.data(), 1);
            EXPECT_EQ(out, c.bgra) << c.what;
        }
    });
}

// Negative values, infinities and NaNs decode to 0. Otherwise the implicit leading bit is added as
// 1024: 0x3C00 has exponent 15 and mantissa 0, so it gives 1024 x 2^-10 = 1. Exponent 0 has no
// leading bit and counts in steps of 2^-24.
float decodeHalf(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    if ((half & 0x8000) || exponent == 0x1F)
        return 0.0f;
    return exponent == 0 ? std::ldexp(float(mantissa), -24)
                         : std::ldexp(float(mantissa + 1024), exponent - 25);
}

uint8_t encode(float c)
{
    // The index truncates, and the cap is needed because 1.0 gives 4096, one past the last entry.
    return c > 0 ? srgbEncodeTable()[size_t(std::min(int(c * 4096.0f), 4095))] : 0;
}

// The tone map worked out pixel by pixel from its definition.
std::array<uint8_t, 4> referencePixel(uint64_t p)
{
    float r = decodeHalf(uint16_t(p)), g = decodeHalf(uint16_t(p >> 16)),
          b = decodeHalf(uint16_t(p >> 32));
    const float y = (0.2126f * r + 0.7152f * g) + 0.0722f * b;
    // The threshold keeps black from dividing by zero. It also sends the faintest colours to
    // black: blue alone at 2^-24 has a luminance of about 4.3e-9.
    if (y > 1e-8f) {
        const float tone =
            std::clamp((y * (2.51f * y + 0.03f)) / (y * (2.43f * y + 0.59f) + 0.14f), 0.0f, 1.0f);
        r = std::min(1.0f, r * tone / y);
        g = std::min(1.0f, g * tone / y);
        b = std::min(1.0f, b * tone / y);
    } else {
        r = g = b = 0;
    }
    return {encode(b), encode(g), encode(r), 255};
}

std::vector<uint8_t> referenceRow(const std::vector<uint64_t>& pixels)
{
    std::vector<uint8_t> expected;
    for (uint64_t p : pixels) {
        const std::array<uint8_t, 4> bgra = referencePixel(p);
        expected.insert(expected.end(), bgra.begin(), bgra.end());
    }
    return expected;
}

TEST(HalfFloatToSrgb, RowsMatchTheReference)
{
    forEachKernelPath([] {
        for (size_t n : kLengths) {
            // Mostly positive halves across the whole exponent range, some negative or special.
            const std::vector<uint8_t> bytes = patternBytes(n * 8, uint32_t(n));
            std::vector<uint64_t> pixels(n);
            for (size_t i = 0; i < n; ++i) {
                uint64_t p = 0;
                for (int b = 0; b < 8; ++b)
                    p |= uint64_t(bytes[i * 8 + size_t(b)]) << (8 * b);
                // Clearing the top bit of each half makes it non-negative; every fifth pixel keeps
                // its signs.
                pixels[i] = i % 5 == 4 ? p : p & 0x7FFF7FFF7FFF7FFFull;
            }
            GuardedBuffer out(n * 4);
            halfFloatToSrgb(pixels.data(), out.data(), n);
            EXPECT_EQ(out.contents(), referenceRow(pixels)) << n;
            EXPECT_TRUE(out.guardIntact()) << n;
        }
    });
}

// Where each half value h goes in a pixel: alone, as every channel, or beside others that
// move the luminance, so that every half passes through each channel's conversion and the
// tone curve both dark and bright.
struct HalfPlacement
{
    const char* what;
    uint64_t (*pixel)(uint16_t h);
};

// In the scrambled row the multiplier is odd, so red still takes each of the 65,536 values exactly
// once, as do the flipped and inverted channels.
constexpr HalfPlacement kPlacements[] = {
    {"grey", [](uint16_t h) { return halfPixel(h, h, h); }},
    {"red alone", [](uint16_t h) { return halfPixel(h, 0, 0); }},
    {"green alone", [](uint16_t h) { return halfPixel(0, h, 0); }},
    {"blue alone", [](uint16_t h) { return halfPixel(0, 0, h); }},
    {"red beside white-ish", [](uint16_t h) { return halfPixel(h, kOne, 0x3800, h); }},
    {"scrambled", [](uint16_t h) {
         return halfPixel(uint16_t(h * 40503u), h, uint16_t(h ^ 0x5A5A), uint16_t(~h));
     }},
};

TEST(HalfFloatToSrgb, EveryHalfValueOnEveryPath)
{
    for (const HalfPlacement& placement : kPlacements) {
        SCOPED_TRACE(placement.what);
        std::vector<uint64_t> pixels(65536);
        // The counter is wider than a half because a 16-bit one would wrap to 0 before reaching
        // 65,536.
        for (uint32_t h = 0; h < pixels.size(); ++h)
            pixels[h] = placement.pixel(uint16_t(h));
        const std::vector<uint8_t> expected = referenceRow(pixels);
        forEachKernelPath([&] {
            // Calls of every length from 1 to 40 in turn, so that groups and tails start at
            // every offset of the row.
            GuardedBuffer out(pixels.size() * 4, 0x5A, 3);
            // One cycle of lengths covers 820 pixels. The last call is cut to the 15 pixels that
            // remain, so no call runs past the row.
            for (size_t done = 0, length = 1; done < pixels.size(); length = length % 40 + 1) {
                const size_t n = std::min(length, pixels.size() - done);
                halfFloatToSrgb(pixels.data() + done, out.data() + done * 4, n);
                done += n;
            }
            const std::vector<uint8_t> got = out.contents();
            const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
            // Pixel h holds half h, so the byte offset divided by four names the half that failed.
            EXPECT_TRUE(mismatch.first == got.end())
                << "first wrong byte at half 0x" << std::hex << (mismatch.first - got.begin()) / 4;
            EXPECT_TRUE(out.guardIntact());
        });
    }
}

} // namespace
} // namespace Vonari
