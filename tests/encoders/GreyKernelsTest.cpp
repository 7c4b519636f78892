/*
 * Compares the grey conversion kernels with scalar formulas for a single pixel. Frame pixels are
 * four bytes, blue, green, red and one that the formulas ignore, and expectMatchesPerUnit takes
 * the input and output bytes per pixel, the kernel call and the formula. The level is mostly (B +
 * 2G + R) / 4, scaled to a maximum and placed by a shift; 8-bit output at maximum 255 uses
 * weighted luma instead. A few fixed pixels and table entries pin down exact values.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vonari {
namespace {

using kernel_test::expectMatchesPerUnit;
using kernel_test::forEachKernelPath;

// (B + 2G + R) / 4 of a frame pixel.
unsigned level(const uint8_t* p)
{
    // The sum is at most 4 x 255 = 1020, so the level is at most 255 and fits a byte.
    return (p[0] + 2u * p[1] + p[2]) / 4;
}

TEST(GreyShift, SumsBlueTwiceGreenAndRedThenShifts)
{
    // 2 is the smallest shift whose result fits a byte, 1020 >> 2 being 255; at 8 only 0 to 3
    // remain.
    for (int shift = 2; shift <= 8; ++shift) {
        SCOPED_TRACE(shift);
        expectMatchesPerUnit(
            4, 1, [&](const uint8_t* s, uint8_t* d, size_t n) { greyShift(s, d, n, shift); },
            [&](const uint8_t* p, uint8_t* o) { *o = uint8_t((p[0] + 2 * p[1] + p[2]) >> shift); });
    }
}

struct Grey8Case
{
    uint8_t maximum;
    uint8_t (*reference)(const uint8_t* p, uint8_t maximum);
};

uint8_t weighted(const uint8_t* p, uint8_t)
{
    // The weights add up to 256, so white stays at 255.
    return uint8_t((77 * p[2] + 150 * p[1] + 29 * p[0]) / 256);
}

template <int Shift>
uint8_t shifted(const uint8_t* p, uint8_t)
{
    return uint8_t((p[0] + 2 * p[1] + p[2]) >> Shift);
}

uint8_t scaled(const uint8_t* p, uint8_t m)
{
    // The factor is truncated before it meets the level. For a maximum of 100 it is 25700 / 255 =
    // 100, and level 255 gives 25500 / 256 = 99; dividing once at the end could round differently.
    return uint8_t(((m * 257 / 255) * level(p)) / 256);
}

// Only 3, 7, 15, 31 and 63 take the plain shift, which lands on them exactly: 1020 >> 4 is 63. 127
// and 1 are scaled, although they too are all ones in binary.
constexpr Grey8Case kGrey8Cases[] = {
    {255, weighted},   {63, shifted<4>}, {31, shifted<5>}, {15, shifted<6>}, {7, shifted<7>},
    {3, shifted<8>},   {254, scaled},    {127, scaled},    {100, scaled},    {64, scaled},
    {1, scaled},       {0, scaled},
};

TEST(Grey8, EachMaximumTakesItsRule)
{
    for (const Grey8Case& c : kGrey8Cases) {
        SCOPED_TRACE(testing::Message() << "maximum " << int(c.maximum));
        expectMatchesPerUnit(
            4, 1, [&](const uint8_t* s, uint8_t* d, size_t n) { grey8(s, d, n, c.maximum); },
            [&](const uint8_t* p, uint8_t* o) { *o = c.reference(p, c.maximum); });
    }
}

TEST(Grey8, WeightedAtFullRangeAndPlainSumBelow)
{
    // Pure red: weighted luma gives 77 x 200 / 256, the plain sum 200 / 16.
    const uint8_t red[4] = {0, 0, 200, 0};
    uint8_t out = 0;
    grey8(red, &out, 1, 255);
    EXPECT_EQ(out, 60);
    grey8(red, &out, 1, 63);
    EXPECT_EQ(out, 12);
}

TEST(GreyTable16, ScalesAndShiftsEveryLevel)
{
    uint16_t table[256];
    greyTable16(table, 31, 11);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 31 << 11);
    // 128 * 31 / 255 truncates to 15 before the shift, so no fraction reaches the bits below bit
    // 11.
    EXPECT_EQ(table[128], (128 * 31 / 255) << 11);

    greyTable16(table, 65535, 0);
    EXPECT_EQ(table[255], 65535);
    EXPECT_EQ(table[1], 257);

    // A shift of 16 moves every bit out of a 16-bit entry.
    greyTable16(table, 255, 16);
    for (uint16_t entry : table)
        EXPECT_EQ(entry, 0);
}

struct GreyWideCase
{
    int shift;
    uint16_t maximum;
};
// Shifts of 16 and more fall outside a two-byte pixel, 24 outside three bytes and 32 outside four.
// A maximum of 1000 exceeds a byte, so the one-byte kernels keep its low eight bits, 232 at full
// level.
constexpr GreyWideCase kGreyWideCases[] = {
    {0, 255}, {8, 255}, {16, 255}, {24, 255}, {11, 31}, {4, 100}, {0, 1000}, {5, 7}, {32, 255},
};

TEST(Grey16, LooksTheLevelUpLowByteFirst)
{
    for (const GreyWideCase& c : kGreyWideCases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " maximum " << c.maximum);
        expectMatchesPerUnit(
            4, 2,
            [&](const uint8_t* s, uint8_t* d, size_t n) { grey16(s, d, n, c.shift, c.maximum); },
            [&](const uint8_t* p, uint8_t* o) {
                // The guard also avoids shifting a 32-bit value by 32, which C++ leaves undefined.
                // With shift 11 and maximum 31, level 128 becomes 15 << 11 = 0x7800, stored as 00
                // 78.
                const unsigned value = c.shift < 16 ? (level(p) * c.maximum / 255) << c.shift : 0;
                o[0] = uint8_t(value);
                o[1] = uint8_t(value >> 8);
            });
    }
}

// Grey levels in one byte of a wider pixel whose other bytes hold a fixed pattern.
template <int Bytes>
void expectGreyLevelBytes(void (*kernel)(const uint8_t*, uint8_t*, size_t, int, uint16_t),
                          const uint8_t (&other)[Bytes])
{
    for (const GreyWideCase& c : kGreyWideCases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " maximum " << c.maximum);
        expectMatchesPerUnit(
            4, Bytes,
            [&](const uint8_t* s, uint8_t* d, size_t n) { kernel(s, d, n, c.shift, c.maximum); },
            [&](const uint8_t* p, uint8_t* o) {
                for (int b = 0; b < Bytes; ++b)
                    o[b] = other[b];
                // The shift only selects a byte and the level is not moved within it: 11 means
                // byte 1, and 5 means byte 0.
                if (c.shift / 8 < Bytes)
                    o[c.shift / 8] = uint8_t(level(p) * c.maximum / 255);
            });
    }
}

TEST(Grey24, PutsTheLevelInTheRedByteAndZerosElsewhere)
{
    const uint8_t other[3] = {0, 0, 0};
    expectGreyLevelBytes<3>(grey24, other);
}

TEST(Grey32, PutsTheLevelInTheRedByteAndOpaqueFourthByte)
{
    // With a shift of 24 the level takes byte 3 and replaces the 255.
    const uint8_t other[4] = {0, 0, 0, 255};
    expectGreyLevelBytes<4>(grey32, other);
}

TEST(GrayModeBGRX, WritesTheLevelIntoTheFlaggedChannels)
{
    // The three bits cover all eight channel choices; 5 is red and blue, and 0 must give opaque
    // black.
    for (int flags = 0; flags < 8; ++flags) {
        const bool red = flags & 4, green = flags & 2, blue = flags & 1;
        SCOPED_TRACE(flags);
        expectMatchesPerUnit(
            4, 4,
            [&](const uint8_t* s, uint8_t* d, size_t n) { grayModeBGRX(s, d, n, red, green, blue); },
            [&](const uint8_t* p, uint8_t* o) {
                o[0] = blue ? uint8_t(level(p)) : 0;
                o[1] = green ? uint8_t(level(p)) : 0;
                o[2] = red ? uint8_t(level(p)) : 0;
                o[3] = 255;
            });
    }
}

TEST(GrayModeBGRX, RedOnlyGivesZeroZeroLevelOpaque)
{
    // (40 + 160 + 120) / 4 = 80, and the 7 in the fourth byte must not reach the output.
    const uint8_t pixel[4] = {40, 80, 120, 7};
    uint8_t out[4] = {};
    grayModeBGRX(pixel, out, 1, true, false, false);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 80, 255}));
}

} // namespace
} // namespace Vonari
