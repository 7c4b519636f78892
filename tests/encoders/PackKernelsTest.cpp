#include "KernelTestSupport.h"

#include "encoders/ChannelFields.h"
#include "encoders/ColorSIMD.h"
#include "support/TestPixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::destinationMisalignment;
using kernel_test::expectMatchesPerUnit;
using kernel_test::forEachKernelPath;
using kernel_test::GuardedBuffer;
using kernel_test::patternBytes;
using kernel_test::rowLengths;
using kernel_test::sourceMisalignment;

using PackKernel = void (*)(const uint8_t*, uint8_t*, size_t);
using PixelReference = void (*)(const uint8_t* bgrx, uint8_t* out);

struct PackCase
{
    const char* name;
    PackKernel kernel;
    PixelReference reference;
    size_t outBytes;
    // What the frame pixel B 0x12, G 0x34, R 0x56, X 0x78 becomes, worked out by hand.
    std::array<uint8_t, 4> sample;
};

void store16(uint8_t* out, unsigned value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

constexpr PackCase kPackCases[] = {
    {"packRgb24", packRgb24,
     [](const uint8_t* p, uint8_t* o) { o[0] = p[2], o[1] = p[1], o[2] = p[0]; }, 3,
     {0x56, 0x34, 0x12}},
    {"packBgr24", packBgr24,
     [](const uint8_t* p, uint8_t* o) { o[0] = p[0], o[1] = p[1], o[2] = p[2]; }, 3,
     {0x12, 0x34, 0x56}},
    {"packRgb666", packRgb666,
     [](const uint8_t* p, uint8_t* o) {
         o[0] = uint8_t(p[2] / 4), o[1] = uint8_t(p[1] / 4), o[2] = uint8_t(p[0] / 4);
     },
     3, {0x15, 0x0D, 0x04}},
    {"swapRedBlue", swapRedBlue,
     [](const uint8_t* p, uint8_t* o) { o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = p[3]; },
     4, {0x56, 0x34, 0x12, 0x78}},
    {"pack565", pack565,
     [](const uint8_t* p, uint8_t* o) { store16(o, (p[2] / 8) * 2048 + (p[1] / 4) * 32 + p[0] / 8); },
     2, {0xA2, 0x51}},
    {"pack555", pack555,
     [](const uint8_t* p, uint8_t* o) { store16(o, (p[2] / 8) * 1024 + (p[1] / 8) * 32 + p[0] / 8); },
     2, {0xC2, 0x28}},
    {"lumaBGRX", lumaBGRX,
     [](const uint8_t* p, uint8_t* o) { o[0] = uint8_t((77 * p[2] + 150 * p[1] + 29 * p[0]) / 256); },
     1, {0x3A}},
    {"lumaRGBX", lumaRGBX,
     [](const uint8_t* p, uint8_t* o) { o[0] = uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) / 256); },
     1, {0x2D}},
};

class PackKernels : public testing::TestWithParam<PackCase>
{};

TEST_P(PackKernels, SamplePixelGivesTheWorkedOutBytes)
{
    const PackCase& c = GetParam();
    const uint8_t pixel[4] = {0x12, 0x34, 0x56, 0x78};
    forEachKernelPath([&] {
        std::array<uint8_t, 4> out{};
        c.kernel(pixel, out.data(), 1);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + ptrdiff_t(c.outBytes), c.sample.begin()));
    });
}

TEST_P(PackKernels, RowsMatchThePerPixelReference)
{
    const PackCase& c = GetParam();
    expectMatchesPerUnit(4, c.outBytes, c.kernel, c.reference);
}

INSTANTIATE_TEST_SUITE_P(PackKernels, PackKernels, testing::ValuesIn(kPackCases),
                         [](const testing::TestParamInfo<PackCase>& info) {
                             return info.param.name;
                         });

TEST(PackKernelsInPlace, SwapRedBlueWorksOnItsOwnBuffer)
{
    forEachKernelPath([] {
        for (size_t n : rowLengths()) {
            std::vector<uint8_t> pixels = patternBytes(n * 4);
            std::vector<uint8_t> expected(pixels.size());
            swapRedBlue(pixels.data(), expected.data(), n);
            swapRedBlue(pixels.data(), pixels.data(), n);
            EXPECT_EQ(pixels, expected) << n;
        }
    });
}

TEST(PackKernelsRounding, Pack565TruncatesInsteadOfRounding)
{
    // A red of 7 is below one 5-bit step: the fast path drops it.
    const uint8_t pixel[4] = {0, 0, 7, 0};
    uint8_t out[2] = {0xFF, 0xFF};
    pack565(pixel, out, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

// 8-bit formats: maxima and shifts.
struct Format8
{
    const char* name;
    uint16_t redMax, greenMax, blueMax;
    uint8_t redShift, greenShift, blueShift;

    PixelFormat format() const
    {
        return PixelFormat{8, 8, 0, 1, redMax, greenMax, blueMax, redShift, greenShift, blueShift,
                           {0, 0, 0}};
    }
};

constexpr Format8 kFormats8[] = {
    {"rgb332", 7, 7, 3, 5, 2, 0},
    {"bgr233", 7, 7, 3, 0, 3, 6},
    {"rgb222", 3, 3, 3, 4, 2, 0},
    {"rgb111", 1, 1, 1, 2, 1, 0},
    {"grey8", 255, 0, 0, 0, 0, 0},
    {"odd", 5, 12, 1, 5, 1, 0},
    // Fields that share bits are ORed together.
    {"overlapping", 255, 15, 3, 0, 2, 6},
    // Only the lowest bit of red stays inside the byte; green and blue lie wholly outside it.
    {"beyondTheByte", 255, 7, 7, 7, 9, 30},
    {"noGreen", 7, 0, 3, 5, 0, 0},
};

int bitsOf(uint16_t max)
{
    return std::min(int(std::bit_width(max)), 8);
}

// One 8-bit pixel from a frame pixel, each channel raised by its share of the threshold.
uint8_t packedReference(const uint8_t* p, const PixelFormat& f, int threshold)
{
    const int channels[3][3] = {{p[2], f.redMax, f.redShift},
                                {p[1], f.greenMax, f.greenShift},
                                {p[0], f.blueMax, f.blueShift}};
    unsigned value = 0;
    for (const auto& [level, max, shift] : channels) {
        const int bits = bitsOf(uint16_t(max));
        const int amplitude = bits < 4 ? (16 >> bits) : 1;
        value |= unsigned(std::min(level + amplitude * threshold, 255) >> (8 - bits)) << shift;
    }
    return uint8_t(value);
}

TEST(PackRgb8, KeepsTheTopBitsOfEachChannel)
{
    for (const Format8& f : kFormats8) {
        SCOPED_TRACE(f.name);
        const PixelFormat format = f.format();
        expectMatchesPerUnit(
            4, 1, [&](const uint8_t* s, uint8_t* d, size_t n) { packRgb8(s, d, n, format); },
            [&](const uint8_t* p, uint8_t* o) { *o = packedReference(p, format, 0); });
    }
}

// The frame pixel's channels each at its shift of a 32-bit value, written in the format's byte
// order.
void wholeBytesReference(const uint8_t* p, uint8_t* o, const PixelFormat& f)
{
    const uint32_t value = uint32_t(p[2]) << f.redShift | uint32_t(p[1]) << f.greenShift
        | uint32_t(p[0]) << f.blueShift;
    for (int b = 0; b < 4; ++b)
        o[f.bigEndian ? 3 - b : b] = uint8_t(value >> (8 * b));
}

void rounded16Reference(const uint8_t* p, uint8_t* o, const PixelFormat& f)
{
    const auto nearest = [](int level, int max) { return uint32_t(std::lround(level * max / 255.0)); };
    const uint32_t value = nearest(p[2], f.redMax) << f.redShift
        | nearest(p[1], f.greenMax) << f.greenShift | nearest(p[0], f.blueMax) << f.blueShift;
    o[f.bigEndian ? 1 : 0] = uint8_t(value);
    o[f.bigEndian ? 0 : 1] = uint8_t(value >> 8);
}

// Kernels that write a client format given to them, each with a format it serves.
struct FormatPackCase
{
    const char* name;
    FormatRowKernel kernel;
    size_t outBytes;
    void (*reference)(const uint8_t* p, uint8_t* o, const PixelFormat& f);
    PixelFormat format;
};

// Whole bytes: client formats in both byte orders, and one that leaves a middle byte free.
// Rounded: the translator's own, reversed, with a channel beyond the pixel, without one, and
// with a full byte's maximum, where the rounding division comes nearest its limit.
constexpr FormatPackCase kFormatPackCases[] = {
    {"wholeBytes_RGBX", packWholeBytes32, 4, wholeBytesReference, kRgbx},
    {"wholeBytes_RGBX_bigEndian", packWholeBytes32, 4, wholeBytesReference, kRgbxBig},
    {"wholeBytes_BGRX_bigEndian", packWholeBytes32, 4, wholeBytesReference, kBgrxBig},
    {"wholeBytes_XRGB", packWholeBytes32, 4, wholeBytesReference,
     {32, 24, 0, 1, 255, 255, 255, 24, 16, 8, {}}},
    {"wholeBytes_XRGB_bigEndian", packWholeBytes32, 4, wholeBytesReference,
     {32, 24, 1, 1, 255, 255, 255, 24, 16, 8, {}}},
    {"wholeBytes_byte2Free_bigEndian", packWholeBytes32, 4, wholeBytesReference,
     {32, 24, 1, 1, 255, 255, 255, 24, 0, 8, {}}},
    {"rounded_RGB565", packRounded16, 2, rounded16Reference, kRgb565},
    {"rounded_RGB565_bigEndian", packRounded16, 2, rounded16Reference, kRgb565Big},
    {"rounded_RGB555_bigEndian", packRounded16, 2, rounded16Reference, kRgb555Big},
    {"rounded_BGR565_bigEndian", packRounded16, 2, rounded16Reference,
     {16, 16, 1, 1, 31, 63, 31, 0, 5, 11, {}}},
    {"rounded_blueBeyondThePixel", packRounded16, 2, rounded16Reference,
     {16, 12, 1, 1, 15, 15, 15, 8, 4, 16, {}}},
    {"rounded_noGreen", packRounded16, 2, rounded16Reference,
     {16, 10, 0, 1, 31, 0, 31, 10, 0, 0, {}}},
    {"rounded_fullRedByte", packRounded16, 2, rounded16Reference,
     {16, 16, 1, 1, 255, 15, 15, 8, 4, 0, {}}},
};

class FormatPackKernels : public testing::TestWithParam<FormatPackCase>
{};

TEST_P(FormatPackKernels, RowsMatchThePerPixelReference)
{
    const FormatPackCase& c = GetParam();
    expectMatchesPerUnit(
        4, c.outBytes, [&](const uint8_t* s, uint8_t* d, size_t n) { c.kernel(s, d, n, c.format); },
        [&](const uint8_t* p, uint8_t* o) { c.reference(p, o, c.format); });
}

INSTANTIATE_TEST_SUITE_P(FormatPackKernels, FormatPackKernels, testing::ValuesIn(kFormatPackCases),
                         [](const testing::TestParamInfo<FormatPackCase>& info) {
                             return info.param.name;
                         });

TEST(PackWholeBytes32, OnlyFormatsWithAByteForEachChannelQualify)
{
    EXPECT_TRUE(channelsFillBytes(kRgbxBig));
    EXPECT_TRUE(channelsFillBytes(kBgrxBig));
    EXPECT_FALSE(channelsFillBytes(kRgb565));
    EXPECT_FALSE(channelsFillBytes(kRgb24));
    // Two channels in one byte, a channel between bytes, one beyond the pixel, a wider one.
    EXPECT_FALSE(channelsFillBytes({32, 24, 0, 1, 255, 255, 255, 0, 0, 16, {}}));
    EXPECT_FALSE(channelsFillBytes({32, 24, 0, 1, 255, 255, 255, 4, 12, 20, {}}));
    EXPECT_FALSE(channelsFillBytes({32, 24, 0, 1, 255, 255, 255, 0, 8, 32, {}}));
    EXPECT_FALSE(channelsFillBytes({32, 30, 0, 1, 1023, 255, 255, 0, 10, 20, {}}));
}

TEST(PackRounded16, EveryLevelOfAFullByteMaximumSurvives)
{
    // Each level through a maximum of 255 comes back as itself, in the high byte (big-endian:
    // the first); every level through 31 gives the nearest fifth-bit step.
    const PixelFormat format{16, 16, 1, 1, 255, 31, 0, 8, 0, 0, {}};
    std::vector<uint8_t> pixels(256 * 4);
    for (size_t level = 0; level < 256; ++level)
        pixels[4 * level + 2] = pixels[4 * level + 1] = uint8_t(level);
    forEachKernelPath([&] {
        std::vector<uint8_t> out(256 * 2);
        packRounded16(pixels.data(), out.data(), 256, format);
        for (size_t level = 0; level < 256; ++level) {
            EXPECT_EQ(out[2 * level], level);
            EXPECT_EQ(out[2 * level + 1], (level * 31 + 127) / 255) << level;
        }
    });
}

TEST(PackRounded16, EveryMaximumRoundsEveryLevelToTheNearestStep)
{
    // Each channel alone, at shift 0, with every maximum a channel can have: the vector bodies
    // round by one multiply per maximum, which must agree with the division for all of them.
    std::vector<uint8_t> pixels(256 * 4);
    for (size_t level = 0; level < 256; ++level)
        std::fill_n(pixels.begin() + std::ptrdiff_t(4 * level), 3, uint8_t(level));
    forEachKernelPath([&] {
        for (unsigned max = 0; max < 256; ++max) {
            for (int channel = 0; channel < 3; ++channel) {
                PixelFormat format{16, 16, 0, 1, 0, 0, 0, 0, 0, 0, {}};
                (channel == 0 ? format.redMax : channel == 1 ? format.greenMax : format.blueMax) =
                    uint16_t(max);
                std::vector<uint8_t> out(256 * 2);
                packRounded16(pixels.data(), out.data(), 256, format);
                for (size_t level = 0; level < 256; ++level) {
                    ASSERT_EQ(out[2 * level], (level * max + 127) / 255)
                        << "maximum " << max << ", channel " << channel << ", level " << level;
                    ASSERT_EQ(out[2 * level + 1], 0);
                }
            }
        }
    });
}

struct DitherShape
{
    int width, rows, left, top;
};
constexpr DitherShape kDitherShapes[] = {
    {0, 2, 0, 0}, {1, 1, 0, 0}, {3, 2, 1, 2}, {15, 4, 0, 1}, {16, 3, 5, 3},
    {17, 5, 2, 0}, {33, 2, 7, 6}, {67, 1, 3, 9},
};

// The hand-picked shapes, then one for each sweep length as the width, through every column
// phase and several row phases.
std::vector<DitherShape> ditherShapes()
{
    std::vector<DitherShape> shapes(std::begin(kDitherShapes), std::end(kDitherShapes));
    const std::vector<size_t>& lengths = rowLengths();
    for (size_t i = 0; i < lengths.size(); ++i)
        shapes.push_back({int(lengths[i]), 1 + int(i % 3), int(i % 5), int(i % 7)});
    return shapes;
}

std::vector<uint8_t> ditherReference(const std::vector<uint8_t>& src, const DitherShape& s,
                                     const PixelFormat& format)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.width; ++x)
            out.push_back(packedReference(&src[size_t(y * s.width + x) * 4], format,
                                          kDitherMatrix[(s.top + y) & 3][(s.left + x) & 3]));
    return out;
}

// Runs dither over every shape, from and to unaligned guarded buffers, on every path, against
// the reference for format.
template <typename Dither>
void expectDitherMatches(const std::vector<DitherShape>& shapes, const PixelFormat& format,
                         Dither dither)
{
    forEachKernelPath([&] {
        for (size_t i = 0; i < shapes.size(); ++i) {
            const DitherShape& s = shapes[i];
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.rows << " at " << s.left << ","
                                            << s.top);
            const size_t count = size_t(s.width * s.rows);
            const std::vector<uint8_t> pattern = patternBytes(count * 4, uint32_t(i + 1));
            GuardedBuffer src(pattern.size(), 0, sourceMisalignment(i));
            std::copy(pattern.begin(), pattern.end(), src.data());
            GuardedBuffer out(count, 0x5A, destinationMisalignment(i));
            dither(src.data(), out.data(), s);
            EXPECT_EQ(out.contents(), ditherReference(pattern, s, format));
            EXPECT_TRUE(out.guardIntact());
        }
    });
}

TEST(DitherRgb8, FollowsTheMatrixAtTheImagePosition)
{
    const std::vector<DitherShape> shapes = ditherShapes();
    for (const Format8& f : kFormats8) {
        SCOPED_TRACE(f.name);
        const PixelFormat format = f.format();
        expectDitherMatches(shapes, format,
                            [&](const uint8_t* src, uint8_t* dst, const DitherShape& s) {
                                ditherRgb8(src, dst, s.width, s.rows, s.left, s.top, format);
                            });
    }
}

TEST(DitherRgb222, MatchesTheGeneralDitherForItsFormat)
{
    // Its columns start at 0.
    std::vector<DitherShape> shapes = ditherShapes();
    for (DitherShape& s : shapes)
        s.left = 0;
    expectDitherMatches(shapes, kFormats8[2].format(),
                        [](const uint8_t* src, uint8_t* dst, const DitherShape& s) {
                            ditherRgb222(src, dst, s.width, s.rows, s.top);
                        });
}

TEST(DitherRgb222, FlatGreyRepeatsWithTheImageRowNotTheCall)
{
    constexpr int kWidth = 8;
    constexpr int kRows = 8;
    const std::vector<uint8_t> grey(kWidth * kRows * 4, 100);
    std::vector<uint8_t> whole(kWidth * kRows);
    ditherRgb222(grey.data(), whole.data(), kWidth, kRows, 0);

    // Grey 100 sits between two 2-bit levels, so the matrix makes a visible pattern.
    EXPECT_NE(whole[0], whole[1]);
    for (int y = 0; y < kRows; ++y) {
        std::vector<uint8_t> row(kWidth);
        ditherRgb222(grey.data(), row.data(), kWidth, 1, y);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), whole.begin() + y * kWidth)) << y;
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(whole[size_t(y * kWidth + x)], whole[size_t((y % 4) * kWidth + x % 4)]);
    }
}

} // namespace
} // namespace Vonari
