/*
 * Checks the kernels that change pixels in place: a colour matrix, factors per channel, halving,
 * scaling and masking of bytes, the same halving and scaling inside packed fields, and quantizing
 * of 8-bit pixels. Most tests give expectInPlaceMatchesPerUnit a row kernel together with a plain
 * rule for one unit, and the two must agree. The remaining tests use values worked out by hand.
 * The float kernels are held to roundHalfEven, the integer ones to truncating division.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::expectInPlaceMatchesPerUnit;
using kernel_test::forEachKernelPath;

// Round half to even and clamp, worked out in double so that it does not lean on the kernel's
// float tricks; every value here is exact in float too.
uint8_t roundHalfEven(double v)
{
    // Written as a negation so that NaN, for which every ordered comparison is false, ends up here
    // too. Converting a NaN or an out-of-range value to uint8_t would be undefined.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    const double floor = std::floor(v);
    const double fraction = v - floor;
    // A tie goes up only from an odd floor: 2.5 stays at 2, 3.5 becomes 4, and 254.5 stays at 254.
    const bool up = fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0);
    return uint8_t(floor + (up ? 1 : 0));
}

// A row of count copies of one pixel.
std::vector<uint8_t> repeated(const std::vector<uint8_t>& pixel, size_t count)
{
    std::vector<uint8_t> row;
    for (size_t i = 0; i < count; ++i)
        row.insert(row.end(), pixel.begin(), pixel.end());
    return row;
}

TEST(ColorMatrixRow, HandPickedMatrices)
{
    struct Case
    {
        const char* what;
        // Three rows of four, for the red, green and blue results. Each row holds the factors for
        // red, green and blue in, then an offset.
        float k[12];
        // Pixels in memory order: blue, green, red, and a fourth byte that the matrix must leave
        // alone.
        std::vector<uint8_t> in, out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // In "ties at both ends" the input has blue 1, green 1 and red 0. Red becomes 254.5 and rounds
    // to 254, green becomes 0.5 and rounds to 0, and blue becomes -1 + 255.5 = 254.5, again 254.
    // In the mixing case red is 50 + 25 + 25 = 100.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {9, 200, 31, 77}, {9, 200, 31, 77}},
        {"halves tie to even", {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0},
         {5, 7, 9, 1}, {2, 4, 4, 1}},
        {"offsets and clamps", {1, 0, 0, 300, 0, 1, 0, -300, 0, 0, 1, 10.5f},
         {20, 30, 40, 2}, {30, 0, 255, 2}},
        {"ties at both ends", {1, 0, 0, 254.5f, 0, 1, 0, -0.5f, 0, 0, -1, 255.5f},
         {1, 1, 0, 8}, {254, 0, 254, 8}},
        {"mixes channels into red", {0.25f, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {100, 50, 200, 3}, {0, 0, 100, 3}},
        {"NaN gives 0", {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 2, 3, 4}, {1, 2, 0, 4}},
        {"infinity clamps", {infinity, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0}, {1, 2, 3, 4},
         {0, 2, 255, 4}},
    };
    // Long enough rows that whole vector groups and a tail both see the pixel.
    constexpr size_t kCount = 37;
    forEachKernelPath([&] {
        for (const Case& c : cases) {
            std::vector<uint8_t> row = repeated(c.in, kCount);
            colorMatrixRow(row.data(), kCount, c.k);
            EXPECT_EQ(row, repeated(c.out, kCount)) << c.what;
        }
    });
}

struct MatrixCase
{
    const char* name;
    float k[12];
};

constexpr MatrixCase kMatrices[] = {
    {"sepia", {0.393f, 0.769f, 0.189f, 0, 0.349f, 0.686f, 0.168f, -12.5f, 0.272f, 0.534f, 0.131f,
               3.25f}},
    // Every result lands on a whole or half value, so half of them are ties.
    {"halves", {0.5f, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0, 0.5f, -0.5f}},
    {"quarters", {0.25f, 0.25f, 0.5f, 0.25f, 0.75f, 0, 0.25f, 0.5f, 1.5f, -0.25f, 0, 0.75f}},
    // Large terms that cancel: the float result depends on the order of the sums.
    {"cancelling", {1e-3f, 1000.0f, -1000.0f, 0.5f, -1000.0f, 1e-3f, 1000.0f, 0, 1000.0f, -1000.0f,
                    1e-3f, -0.5f}},
};

TEST(ColorMatrixRow, RowsMatchThePerPixelReference)
{
    for (const MatrixCase& m : kMatrices) {
        SCOPED_TRACE(m.name);
        const float* k = m.k;
        expectInPlaceMatchesPerUnit(
            4, [&](uint8_t* p, size_t n) { colorMatrixRow(p, n, k); },
            [&](uint8_t* p) {
                // All three channels are read before any is written, since each result needs the
                // old values of the others.
                const float r = p[2], g = p[1], b = p[0];
                // The brackets fix the order of the float sums as red, green, blue, offset.
                // Another grouping can round differently, which the cancelling matrix brings out.
                const uint8_t outR = roundHalfEven(((k[0] * r + k[1] * g) + k[2] * b) + k[3]);
                const uint8_t outG = roundHalfEven(((k[4] * r + k[5] * g) + k[6] * b) + k[7]);
                const uint8_t outB = roundHalfEven(((k[8] * r + k[9] * g) + k[10] * b) + k[11]);
                p[0] = outB, p[1] = outG, p[2] = outR;
            });
    }
}

TEST(ScaleChannelsRow, EachChannelTimesItsFactorRoundedToEven)
{
    struct Factors
    {
        float r, g, b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // In the last set NaN turns red into 0. Infinity turns green into 255, except that 0 times
    // infinity is NaN and so gives 0. Minus infinity always ends at 0.
    const Factors factors[] = {
        {0.5f, 1.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.9f, 0.75f, 2.25f},
        // Ties for every odd, or every second, channel value.
        {2.5f, 0.25f, 1.25f}, {-1.0f, 300.0f, 1.0f / 3.0f}, {nan, infinity, -infinity},
    };
    for (const Factors& f : factors) {
        SCOPED_TRACE(testing::Message() << f.r << " " << f.g << " " << f.b);
        expectInPlaceMatchesPerUnit(
            4, [&](uint8_t* p, size_t n) { scaleChannelsRow(p, n, f.r, f.g, f.b); },
            [&](uint8_t* p) {
                p[0] = roundHalfEven(p[0] * f.b);
                p[1] = roundHalfEven(p[1] * f.g);
                p[2] = roundHalfEven(p[2] * f.r);
            });
    }
}

struct ByteCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and each has
    // its factor or mask written into it.
    void (*kernel)(uint8_t*, size_t);
    uint8_t (*reference)(uint8_t);
};

// Factors are in 256ths and the result is truncated, so even 255 is not the identity: 200 x 255 /
// 256 gives 199.
constexpr ByteCase kByteCases[] = {
    {"halve", halveBytes, [](uint8_t b) { return uint8_t(b / 2); }},
    {"scale128", [](uint8_t* p, size_t n) { scaleBytes(p, n, 128); },
     [](uint8_t b) { return uint8_t(b * 128 / 256); }},
    {"scale164", [](uint8_t* p, size_t n) { scaleBytes(p, n, 164); },
     [](uint8_t b) { return uint8_t(b * 164 / 256); }},
    {"scale255", [](uint8_t* p, size_t n) { scaleBytes(p, n, 255); },
     [](uint8_t b) { return uint8_t(b * 255 / 256); }},
    {"scale0", [](uint8_t* p, size_t n) { scaleBytes(p, n, 0); }, [](uint8_t) { return uint8_t(0); }},
    {"maskFC", [](uint8_t* p, size_t n) { maskBytes(p, n, 0xFC); },
     [](uint8_t b) { return uint8_t(b & 0xFC); }},
    {"mask5A", [](uint8_t* p, size_t n) { maskBytes(p, n, 0x5A); },
     [](uint8_t b) { return uint8_t(b & 0x5A); }},
};

TEST(ByteKernels, EveryByteFollowsItsRule)
{
    for (const ByteCase& c : kByteCases) {
        SCOPED_TRACE(c.name);
        expectInPlaceMatchesPerUnit(1, c.kernel, [&](uint8_t* b) { *b = c.reference(*b); });
    }
}

TEST(ByteKernels, ScaleBytesEveryFactorAndByte)
{
    // Every byte value, then a tail of 19 that no vector covers.
    std::vector<uint8_t> bytes(256 + 19);
    // Runs from 255 down to 0, then wraps, so the tail holds 255 down to 237.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(255 - i);
    forEachKernelPath([&] {
        for (unsigned f = 0; f < 256; ++f) {
            std::vector<uint8_t> scaled = bytes;
            // Products go up to 255 x 255 = 65025, which still fits in 16 unsigned bits.
            scaleBytes(scaled.data(), scaled.size(), uint16_t(f));
            for (size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(scaled[i], bytes[i] * f / 256) << "byte " << int(bytes[i]) << " f " << f;
        }
    });
}

TEST(ByteKernels, NightModeExamples)
{
    uint8_t value = 0xFF;
    halveBytes(&value, 1);
    EXPECT_EQ(value, 0x7F);
    value = 200;
    // 200 x 164 = 32800, and 32800 / 256 is 128 after truncation.
    scaleBytes(&value, 1, 164);
    EXPECT_EQ(value, 128);
}

struct FieldFormat
{
    const char* name;
    int bytes;
    uint16_t redMax, greenMax, blueMax;
    uint8_t redShift, greenShift, blueShift;

    PixelFormat format() const
    {
        // Both leading sizes are the bits of the whole unit, even for rgb111, whose fields take up
        // only three of its eight bits.
        return PixelFormat{uint8_t(bytes * 8), uint8_t(bytes * 8), 0, 1, redMax, greenMax,
                           blueMax, redShift, greenShift, blueShift, {0, 0, 0}};
    }
};

constexpr FieldFormat kFieldFormats[] = {
    {"rgb565", 2, 31, 63, 31, 11, 5, 0},  {"rgb555", 2, 31, 31, 31, 10, 5, 0},
    {"bgr565", 2, 31, 63, 31, 0, 5, 11},  {"rgb444", 2, 15, 15, 15, 8, 4, 0},
    {"rgb332", 1, 7, 7, 3, 5, 2, 0},      {"bgr233", 1, 7, 7, 3, 0, 3, 6},
    {"rgb111", 1, 1, 1, 1, 2, 1, 0},
};

unsigned loadUnit(const uint8_t* p, int bytes)
{
    // The low byte comes first, matching storeUnit, so the reference does not depend on the host's
    // byte order.
    return bytes == 2 ? p[0] | p[1] << 8 : p[0];
}

void storeUnit(uint8_t* p, int bytes, unsigned value)
{
    p[0] = uint8_t(value);
    if (bytes == 2)
        p[1] = uint8_t(value >> 8);
}

// Rebuilds a pixel from its three fields, each passed through change.
template <typename Change>
void changeFields(uint8_t* p, const FieldFormat& f, Change change)
{
    const unsigned pixel = loadUnit(p, f.bytes);
    const unsigned fields[3][2] = {{f.redMax, f.redShift}, {f.greenMax, f.greenShift},
                                   {f.blueMax, f.blueShift}};
    // Starting from 0 clears the bits that belong to no field, such as the top bit of rgb555, and
    // the kernels have to do the same to match.
    unsigned out = 0;
    // The changed value must not exceed the field's maximum, or it would spill into the next
    // field. Halving and scaling by less than 256 / 256 both keep to that. For white in rgb565 and
    // factor 164 the fields 31, 63, 31 become 19, 40, 19, which pack to 0x9D13.
    for (const auto& [max, shift] : fields)
        out |= change((pixel >> shift) & max) << shift;
    storeUnit(p, f.bytes, out);
}

TEST(FieldKernels, HalvingAndScalingStayInsideEachField)
{
    for (const FieldFormat& f : kFieldFormats) {
        SCOPED_TRACE(f.name);
        const PixelFormat format = f.format();
        const bool wide = f.bytes == 2;
        expectInPlaceMatchesPerUnit(
            size_t(f.bytes),
            [&](uint8_t* p, size_t n) {
                wide ? halveFields16(p, n, format) : halveFields8(p, n, format);
            },
            [&](uint8_t* p) { changeFields(p, f, [](unsigned c) { return c / 2; }); });
        for (uint16_t factor : {uint16_t(128), uint16_t(164), uint16_t(0), uint16_t(255)}) {
            SCOPED_TRACE(factor);
            expectInPlaceMatchesPerUnit(
                size_t(f.bytes),
                [&](uint8_t* p, size_t n) {
                    wide ? scaleFields16(p, n, format, factor) : scaleFields8(p, n, format, factor);
                },
                [&](uint8_t* p) {
                    changeFields(p, f, [factor](unsigned c) { return c * factor / 256; });
                });
        }
    }
}

TEST(FieldKernels, HalvingWhite565)
{
    uint8_t pixel[2] = {0xFF, 0xFF};
    // Shifting the whole 16-bit value would give 0x7FFF, with the low bit of one field moved into
    // the top of the next.
    halveFields16(pixel, 1, kFieldFormats[0].format());
    // 15, 31, 15 in the 5-6-5 fields.
    EXPECT_EQ(pixel[0] | pixel[1] << 8, 0x7BEF);
}

struct QuantizeCase
{
    // These are field levels, not 8-bit channel values: 0 to 7 for red and green, 0 to 3 for blue.
    // The second row is the expected result.
    uint8_t r, g, b;
    uint8_t r2, g2, b2;
};

// RGB332 (red and green 3 bits, blue 2 bits): red and green keep 0, 2, 4 and 7; a 2-bit blue
// next to a near-grey red and green follows their new level.
constexpr QuantizeCase kQuantize332[] = {
    {0, 0, 0, 0, 0, 0},  {1, 1, 1, 0, 0, 0},  {6, 6, 0, 7, 7, 3},  {7, 6, 2, 7, 7, 3},
    {5, 5, 3, 4, 4, 2},  {3, 2, 0, 2, 2, 1},  {3, 3, 1, 2, 2, 1},  {4, 5, 3, 4, 4, 2},
    {0, 0, 2, 0, 0, 2},  {0, 1, 2, 0, 0, 0},  {1, 5, 3, 0, 4, 3},  {7, 0, 1, 7, 0, 1},
    {2, 3, 0, 2, 2, 1},
};

uint8_t rgb332(unsigned r, unsigned g, unsigned b)
{
    // Nothing is masked, so each level has to fit its field already.
    return uint8_t(r << 5 | g << 2 | b);
}

TEST(QuantizeRgb8, ThreeThreeTwoLevels)
{
    const PixelFormat format{8, 8, 0, 1, 7, 7, 3, 5, 2, 0, {0, 0, 0}};
    // For 3,2,0 red and green both end at 2 and the low blue becomes 1. For 0,1,2 they both fall
    // to 0 and take blue with them, while 0,0,2 is pure blue and keeps it.
    for (const QuantizeCase& c : kQuantize332) {
        uint8_t pixel = rgb332(c.r, c.g, c.b);
        quantizeRgb8(&pixel, 1, format);
        EXPECT_EQ(pixel, rgb332(c.r2, c.g2, c.b2))
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(QuantizeRgb8, WiderFieldsLoseMoreLowBits)
{
    // Red 2 bits at 0 stays, green 4 bits at 2 loses its lowest bit, and a 2-bit blue at 6
    // stays when red and green are far from grey.
    const PixelFormat format{8, 8, 0, 1, 3, 15, 3, 0, 2, 6, {0, 0, 0}};
    uint8_t pixel = uint8_t(3 << 0 | 15 << 2 | 2 << 6);
    quantizeRgb8(&pixel, 1, format);
    // Green goes from 15 to 14 and stays there, unlike a 3-bit field, where 6 is raised to 7. The
    // whole byte goes from 0xBF to 0xBB.
    EXPECT_EQ(pixel, uint8_t(3 << 0 | 14 << 2 | 2 << 6));

    // Red fills the byte, and green and blue have a maximum of 0 and so no bits. The 8-bit field
    // loses its two lowest bits.
    const PixelFormat grey{8, 8, 0, 1, 255, 0, 0, 0, 0, 0, {0, 0, 0}};
    pixel = 0x7F;
    quantizeRgb8(&pixel, 1, grey);
    EXPECT_EQ(pixel, 0x7C);
}

TEST(QuantizeRgb8, RowsMatchSinglePixels)
{
    const PixelFormat format{8, 8, 0, 1, 7, 7, 3, 0, 3, 6, {0, 0, 0}};
    expectInPlaceMatchesPerUnit(
        1, [&](uint8_t* p, size_t n) { quantizeRgb8(p, n, format); },
        [&](uint8_t* p) {
            const unsigned r = *p & 7, g = (*p >> 3) & 7, b = *p >> 6;
            // Maps 0 and 1 to 0, 2 and 3 to 2, 4 and 5 to 4, and 6 and 7 to 7, so the brightest
            // level stays at full strength.
            const auto step = [](unsigned c) { return (c & 6) > 5 ? 7u : c & 6; };
            // Nearness to grey is judged on the levels before rounding. Pure blue is left out, as
            // it would otherwise pass with red and green both 0 and lose its colour.
            const bool greyish = (r > g ? r - g : g - r) <= 1 && !(r == 0 && g == 0 && b != 0);
            unsigned newBlue = b;
            if (greyish) {
                // Blue follows the rounded red and green. With red 5, green 4 and blue 0 both
                // round to 4, so blue becomes 1 and the byte goes from 0x25 to 0x64.
                if (step(r) == 0 && step(g) == 0)
                    newBlue = 0;
                else if (step(r) == 7 && step(g) == 7)
                    newBlue = 3;
                else
                    newBlue = b < 2 ? 1 : 2;
            }
            *p = uint8_t(step(r) | step(g) << 3 | newBlue << 6);
        });
}

} // namespace
} // namespace Vonari
