#include "KernelTestSupport.h"
#include "support/TestPixelFormats.h"

#include "encoders/ColorEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::forEachKernelPath;
using Bytes = std::vector<uint8_t>;

// Wide enough for the vector bodies to take whole groups on every path.
constexpr int kEffectsWidth = 40;
constexpr int kEffectsHeight = 3;
// The whole image, whole rows below the first, and an inner rectangle.
constexpr Rect kRects[] = {{0, 0, kEffectsHeight, kEffectsWidth}, {1, 0, kEffectsHeight, kEffectsWidth}, {1, 5, 2, 33}};

Image uniformImage(const PixelFormat& format, const Bytes& pixel)
{
    Image image;
    image.allocate(kEffectsWidth, kEffectsHeight, format);
    for (size_t at = 0; at < image.byteCount(); at += pixel.size())
        std::copy(pixel.begin(), pixel.end(), image.data() + at);
    return image;
}

// Every pixel of image: expected inside rect, otherwise.
void expectPixels(const Image& image, const Rect& rect, const Bytes& expected,
                  const Bytes& otherwise)
{
    const size_t bytes = size_t(image.bytesPerPixel());
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.data() + (size_t(y) * size_t(image.width) + size_t(x)) * bytes;
            const bool inside
                = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (Bytes(p, p + bytes) != (inside ? expected : otherwise) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " inside" : " outside");
        }
    EXPECT_EQ(wrong, 0);
}

// Runs an in-place effect over each rectangle of an image filled with pixel, on every path.
template <typename Effect>
void expectInPlace(const PixelFormat& format, const Bytes& pixel, const Bytes& expected,
                   Effect effect)
{
    forEachKernelPath([&] {
        for (const Rect& rect : kRects) {
            Image image = uniformImage(format, pixel);
            effect(rect, image);
            expectPixels(image, rect, expected, pixel);
        }
    });
}

// ---- Colour matrix ----

struct MatrixCase
{
    const char* numbers; // what -N was given
    ColorMatrix matrix; // what the option parser keeps of them
    Bytes in; // B, G, R, X
    Bytes out;
};

const MatrixCase kMatrixCases[] = {
    {"50: halves tie to even",
     {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}}},
     {3, 7, 5, 9},
     {2, 4, 2, 9}},
    {"64 50.2 57.523",
     {{{0.64f, 0, 0, 0}, {0, 0.502f, 0, 0}, {0, 0, 0.57523f, 0}}},
     {100, 200, 50, 7},
     {58, 100, 32, 7}},
    {"25 25 50 0 100 0 0 0 0",
     {{{0.25f, 0.25f, 0.5f, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}},
     {120, 80, 40, 1},
     {0, 80, 90, 1}},
};

// The 25-number inversion preset: input channel i's row holds its share of each output, and
// the offsets are (alpha row + constant row) x 255.
constexpr ColorMatrix kInversion
    = {{{0.5f, -0.56f, -0.94f, 255}, {-0.78f, 0.72f, -0.94f, 255}, {-0.78f, -0.56f, 0.34f, 255}}};

// The in-place effect of applyColorMatrix with matrix.
auto matrixEffect(const ColorMatrix& matrix)
{
    return [&matrix](const Rect& rect, Image& image) { applyColorMatrix(rect, image, matrix); };
}

TEST(ColorEffects, ColorMatrixFormsOnKnownPixels)
{
    for (const MatrixCase& c : kMatrixCases) {
        SCOPED_TRACE(c.numbers);
        expectInPlace(kFrameFormat, c.in, c.out, matrixEffect(c.matrix));
    }

    struct Sample
    {
        Bytes in, out;
    };
    const Sample samples[] = {
        {{200, 50, 100, 4}, {217, 25, 89, 4}},
        {{0, 0, 0, 4}, {255, 255, 255, 4}},
        {{255, 255, 255, 4}, {0, 0, 0, 4}},
        {{0, 0, 255, 4}, {56, 56, 255, 4}}, // red clamps from 382.5
    };
    for (const Sample& s : samples)
        expectInPlace(kFrameFormat, s.in, s.out, matrixEffect(kInversion));
}

TEST(ColorEffects, ColorMatrixLeavesOtherThan32BitImagesAlone)
{
    expectInPlace(kRgb565, {0x12, 0x34}, {0x12, 0x34}, matrixEffect(kInversion));
    expectInPlace(kBgr24, {1, 2, 3}, {1, 2, 3}, matrixEffect(kInversion));
}

// ---- Grey mode ----

struct GrayCase
{
    const char* name;
    PixelFormat destination;
    bool red, green, blue;
    PixelFormat source;
    Bytes in;
    Bytes out;
};

// Source B 10, G 20, R 30: level (10 + 40 + 30) / 4 = 20. Source 200, 200, 200: level 200.
const GrayCase kGrayCases[] = {
    {"BGRX, all",
     kFrameFormat,
     true,
     true,
     true,
     kFrameFormat,
     {10, 20, 30, 99},
     {20, 20, 20, 255}},
    {"BGRX, red only",
     kFrameFormat,
     true,
     false,
     false,
     kFrameFormat,
     {10, 20, 30, 99},
     {0, 0, 20, 255}},
    {"RGBX, red only", kRgbx, true, false, false, kFrameFormat, {10, 20, 30, 99}, {20, 0, 0, 255}},
    {"BGRX big-endian",
     kBgrxBig,
     true,
     true,
     false,
     kFrameFormat,
     {10, 20, 30, 99},
     {255, 20, 20, 0}},
    {"BGR 24, green only", kBgr24, false, true, false, kFrameFormat, {10, 20, 30, 99}, {0, 20, 0}},
    {"RGB 24, blue only", kRgb24, false, false, true, kFrameFormat, {10, 20, 30, 99}, {0, 0, 20}},
    {"grey 8, red only", kGrey8, true, false, false, kFrameFormat, {10, 20, 30, 99}, {20}},
    {"grey 8 in the high nibble",
     kGrey8HighNibble,
     true,
     true,
     true,
     kFrameFormat,
     {200, 200, 200, 0},
     {11 << 4}},
    // Levels 5, 5 and 2 at shifts 0, 3 and 6, whatever the flags.
    {"BGR233, red only", kBgr233, true, false, false, kFrameFormat, {200, 200, 200, 0}, {173}},
    // Levels 24, 49, 24: 0xC638.
    {"RGB565, green only",
     kRgb565,
     false,
     true,
     false,
     kFrameFormat,
     {200, 200, 200, 0},
     {0x38, 0xC6}},
    {"RGB565 big-endian",
     kRgb565Big,
     true,
     true,
     true,
     kFrameFormat,
     {200, 200, 200, 0},
     {0xC6, 0x38}},
    {"from an 8-bit source", kFrameFormat, true, true, true, kGrey8, {77}, {77, 77, 77, 255}},
    {"from a 24-bit source",
     kFrameFormat,
     true,
     true,
     true,
     kBgr24,
     {10, 20, 30},
     {20, 20, 20, 255}},
};

TEST(ColorEffects, GrayModeWritesTheLevelIntoTheClientFormat)
{
    constexpr uint8_t kStale = 0xA7;
    forEachKernelPath([&] {
        for (const GrayCase& c : kGrayCases) {
            SCOPED_TRACE(c.name);
            const Image source = uniformImage(c.source, c.in);
            const Bytes stale(c.out.size(), kStale);
            for (const Rect& rect : kRects) {
                Image destination = uniformImage(c.destination, stale);
                applyGrayMode(rect, destination, source, c.red, c.green, c.blue);
                expectPixels(destination, rect, c.out, stale);
            }
        }
    });
}

// ---- Night mode ----

struct NightCase
{
    const char* name;
    int percent;
    PixelFormat format;
    Bytes in;
    Bytes out;
};

const NightCase kNightCases[] = {
    {"50 % halves every byte",
     50,
     kFrameFormat,
     {0xFF, 0x80, 0x01, 0xFF},
     {0x7F, 0x40, 0x00, 0x7F}},
    {"64 % scales by 164", 64, kFrameFormat, {200, 100, 0, 255}, {128, 64, 0, 163}},
    {"100 % leaves it", 100, kFrameFormat, {200, 100, 0, 255}, {200, 100, 0, 255}},
    {"above 100 % leaves it", 150, kFrameFormat, {200, 100, 0, 255}, {200, 100, 0, 255}},
    // 1 % scales by 3.
    {"0 % keeps 1 %", 0, kFrameFormat, {200, 100, 0, 255}, {2, 1, 0, 2}},
    {"24 bits", 64, kBgr24, {200, 100, 1}, {128, 64, 0}},
    {"grey 8", 50, kGrey8, {0xFF}, {0x7F}},
    // Red 31, green 63, blue 31 become 15, 31, 15: 0x7BEF.
    {"565 halved per field", 50, kRgb565, {0xFF, 0xFF}, {0xEF, 0x7B}},
    // Red 31 alone (0xF800) becomes 15 (0x7800); read little-endian it would be blue and green.
    {"565 big-endian halved per field", 50, kRgb565Big, {0xF8, 0x00}, {0x78, 0x00}},
    // 31 x 164 >> 8 = 19, 63 x 164 >> 8 = 40: 0x9D13.
    {"565 scaled per field", 64, kRgb565, {0xFF, 0xFF}, {0x13, 0x9D}},
    {"565 big-endian scaled per field", 64, kRgb565Big, {0xF8, 0x00}, {0x98, 0x00}},
    // Red 7, green 7, blue 3 become 3, 3, 1.
    {"BGR233 halved per field", 50, kBgr233, {0xFF}, {0x5B}},
    // A grey level above bit 0 is a field too: 15 becomes 7.
    {"grey in the high nibble", 50, kGrey8HighNibble, {0xF0}, {0x70}},
};

TEST(ColorEffects, NightModeDimsBytesOrFields)
{
    for (const NightCase& c : kNightCases) {
        SCOPED_TRACE(c.name);
        expectInPlace(c.format, c.in, c.out, [&c](const Rect& rect, Image& image) {
            applyNightMode(rect, image, c.percent);
        });
    }
}

// ---- Quantisation ----

struct QuantizeCase
{
    const char* name;
    PixelFormat format;
    Bytes in;
    Bytes out;
};

const QuantizeCase kQuantizeCases[] = {
    {"32 bits, every byte", kFrameFormat, {0xFF, 0x7F, 0x03, 0xAB}, {0xFC, 0x7C, 0x00, 0xA8}},
    {"24 bits", kBgr24, {0xFF, 0x7F, 0x03}, {0xFC, 0x7C, 0x00}},
    {"grey 8", kGrey8, {0xFF}, {0xFC}},
    {"16 bits unchanged", kRgb565, {0xFF, 0x7F}, {0xFF, 0x7F}},
    // Red 6 of 3 bits goes to 7, green 5 to 4; the near-grey 2-bit blue 3 follows them to 2.
    {"BGR233", kBgr233, {6 | 5 << 3 | 3 << 6}, {7 | 4 << 3 | 2 << 6}},
    // Two-bit red and green stay; blue 3 next to red = green = 1 becomes 2.
    {"RGB222", kRgb222, {1 << 4 | 1 << 2 | 3}, {1 << 4 | 1 << 2 | 2}},
};

TEST(ColorEffects, QuantizeCoarsensEachFormatItsOwnWay)
{
    for (const QuantizeCase& c : kQuantizeCases) {
        SCOPED_TRACE(c.name);
        expectInPlace(c.format, c.in, c.out, applyQuantize);
    }
}

} // namespace
} // namespace Vonari
