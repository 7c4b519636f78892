/*
 * Checks Color's pixel conversions against slow per-pixel reference functions written here. A test
 * fills a source image with pattern bytes, calls prepare() with the destination and source
 * formats, and converts a rectangle into an image pre-filled with a sentinel byte. expectPixels()
 * then compares the pixels inside the rectangle with the reference and expects the sentinel
 * outside it. The reference reads a pixel into a 32-bit value, converts its channels and writes it
 * back as bytes in the destination's order. Bodies passed to forEachKernelPath() must give the
 * same expected pixels on each run. The later tests cover reuse of the output image, reset, packed
 * rows and input that must be refused.
 */
#include "KernelTestSupport.h"
#include "support/TestPixelFormats.h"

#include "encoders/Color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::forEachKernelPath;
using kernel_test::patternBytes;

// bpp, depth, big-endian, true colour, maxima R G B, shifts R G B.
constexpr PixelFormat kRgb666{24, 18, 0, 1, 63, 63, 63, 0, 8, 16, {}};
// Grey formats keep their level in the red maximum and shift, with the green and blue maxima 0.
// greyOf() reads just those two fields.
constexpr PixelFormat kGrey8Max63{8, 6, 0, 1, 63, 0, 0, 0, 0, 0, {}};
constexpr PixelFormat kGrey8Max127{8, 7, 0, 1, 127, 0, 0, 0, 0, 0, {}};
constexpr PixelFormat kGrey16{16, 16, 0, 1, 65535, 0, 0, 0, 0, 0, {}};
// The level sits in the high byte of the 16-bit value, so in big-endian order it is the first byte
// of the pixel and the second is 0.
constexpr PixelFormat kGrey16Big{16, 8, 1, 1, 255, 0, 0, 8, 0, 0, {}};
constexpr PixelFormat kGrey24{24, 8, 0, 1, 255, 0, 0, 8, 0, 0, {}};
constexpr PixelFormat kGrey32{32, 8, 0, 1, 255, 0, 0, 16, 0, 0, {}};
constexpr PixelFormat kGrey32Big{32, 8, 1, 1, 255, 0, 0, 16, 0, 0, {}};
// The level takes bits 4 to 13, so it crosses a byte boundary and the top byte stays free for the
// opaque fill: 4 + 10 = 14 is within 24.
constexpr PixelFormat kGrey32TenBits{32, 10, 0, 1, 1023, 0, 0, 4, 0, 0, {}};

// 37 is prime, so a whole row leaves a tail after groups of any size from 2 to 36 pixels.
constexpr int kColorWidth = 37;
constexpr int kColorHeight = 6;
// The order is top, left, bottom, right, so the height comes before the width.
constexpr Rect kWholeImage{0, 0, kColorHeight, kColorWidth};
// Starts off the left edge, so the tables serve it, or a kernel that gives their bytes.
constexpr Rect kInnerRect{1, 3, kColorHeight - 1, kColorWidth - 2};
// As narrow and odd as to leave a kernel a group and a tail, with pixels on either side that a
// wide store past the row's end would overwrite.
constexpr Rect kNarrowRect{2, 2, kColorHeight - 2, 2 + 21};
// Fills destinations before a conversion, so that a pixel written outside the rectangle shows up
// as a changed byte.
constexpr uint8_t kUntouched = 0x5A;

// ---- An independent reference conversion ----

unsigned bitsOf(uint32_t maximum)
{
    // Counts the bits up to the highest set one: 63 gives 6 and 0 gives 0. The bound of 32 comes
    // first because shifting a 32-bit value by 32 is undefined.
    unsigned bits = 0;
    while (bits < 32 && (maximum >> bits) != 0)
        ++bits;
    return bits;
}

uint32_t channelOf(uint32_t value, uint32_t maximum, unsigned shift)
{
    // The mask isolates the field just for maxima of the form 2^n - 1. An absent channel returns
    // before its shift is used.
    return maximum == 0 ? 0 : (value >> shift) & maximum;
}

uint32_t readValue(const uint8_t* p, const PixelFormat& f)
{
    // bytesOf() is the inverse and must keep the same byte order rule, or a value would not
    // survive being read and written back.
    const int bytes = f.bpp / 8;
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Three-byte pixels run from the least significant byte up whatever the endian flag says.
        // With two bytes and the flag set, F8 00 reads as 0xF800; without it, as 0x00F8.
        const int significance = (f.bigEndian && bytes != 3) ? bytes - 1 - i : i;
        // The cast comes before the shift, since a byte would otherwise be promoted to a signed
        // int and a set high bit moved by 24 would not fit.
        value |= uint32_t(p[i]) << (8 * significance);
    }
    return value;
}

std::vector<uint8_t> bytesOf(uint32_t value, const PixelFormat& f)
{
    const int bytes = f.bpp / 8;
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
        const int significance = (f.bigEndian && bytes != 3) ? bytes - 1 - i : i;
        out[size_t(i)] = uint8_t(value >> (8 * significance));
    }
    return out;
}

// How the tables of a 32-bit source convert: each channel rounded to the destination's range.
uint32_t rounded(uint32_t value, const PixelFormat& to, const PixelFormat& from)
{
    // Adding half the source maximum rounds to nearest. An 8-bit 5 into 5 bits gives (127 + 5 *
    // 31) / 255 = 1, where topBits() gives 5 >> 3 = 0, so the pattern can tell the two rules
    // apart.
    const auto one = [&](uint32_t fromMax, unsigned fromShift, uint32_t toMax, unsigned toShift) {
        if (fromMax == 0)
            return 0u;
        return ((fromMax / 2 + channelOf(value, fromMax, fromShift) * toMax) / fromMax) << toShift;
    };
    return one(from.redMax, from.redShift, to.redMax, to.redShift)
        | one(from.greenMax, from.greenShift, to.greenMax, to.greenShift)
        | one(from.blueMax, from.blueShift, to.blueMax, to.blueShift);
}

// How the tables of 8- and 16-bit sources convert: each channel scaled down, truncating.
uint32_t truncated(uint32_t value, const PixelFormat& to, const PixelFormat& from)
{
    const auto one = [&](uint32_t fromMax, unsigned fromShift, uint32_t toMax, unsigned toShift) {
        if (fromMax == 0)
            return 0u;
        // No half is added here. A 5-bit 16 widened to 8 bits gives 255 * 16 / 31 = 131, where
        // rounded() would give 132.
        return (toMax * channelOf(value, fromMax, fromShift) / fromMax) << toShift;
    };
    return one(from.redMax, from.redShift, to.redMax, to.redShift)
        | one(from.greenMax, from.greenShift, to.greenMax, to.greenShift)
        | one(from.blueMax, from.blueShift, to.blueMax, to.blueShift);
}

// How the whole-row kernels convert a frame pixel: the top bits of each channel.
uint32_t topBits(const uint8_t* bgrx, const PixelFormat& to)
{
    // Works for maxima of at most 255, as a wider channel would make the shift count negative. A
    // maximum of 0 shifts by 8 and yields 0. For 6 bits, 200 becomes 200 >> 2 = 50.
    const auto one = [](uint8_t c, uint32_t toMax, unsigned toShift) {
        return uint32_t(c >> (8 - bitsOf(toMax))) << toShift;
    };
    return one(bgrx[2], to.redMax, to.redShift) | one(bgrx[1], to.greenMax, to.greenShift)
        | one(bgrx[0], to.blueMax, to.blueShift);
}

// A frame pixel into a grey format: the luma rules of the 8-bit formats whose level fills the
// byte, else the level (B + 2G + R) / 4 scaled to the maximum, at the red shift, and a 32-bit
// pixel opaque in its top byte when the level leaves it free.
uint32_t greyOf(const uint8_t* bgrx, const PixelFormat& to)
{
    const uint32_t b = bgrx[0], g = bgrx[1], r = bgrx[2];
    // The undivided sum goes up to 1020. It is kept because the shift cases below take their bits
    // straight from it, while the other rules use the level already divided by 4.
    const uint32_t sum = b + 2 * g + r;
    const uint32_t level = sum / 4;
    const uint32_t m = to.redMax;
    if (to.bpp == 8 && to.redShift == 0) {
        // The weights add up to 256, so white stays at 255 and the result needs no clamp.
        if (m == 255)
            return (77 * r + 150 * g + 29 * b) / 256;
        struct ShiftCase
        {
            uint32_t maximum;
            int shift;
        };
        // Each shift drops the two bits of the division by 4 plus those the maximum has no room
        // for. With all three channels at 100 the sum is 400, and a maximum of 63 gives 400 >> 4 =
        // 25.
        constexpr ShiftCase kShifts[] = {{63, 4}, {31, 5}, {15, 6}, {7, 7}, {3, 8}};
        for (const ShiftCase& s : kShifts)
            if (m == s.maximum)
                return sum >> s.shift;
        // Serves 8-bit maxima outside the table, such as 127. There 127 * 257 / 255 truncates to
        // 127, and white becomes 127 * 255 / 256 = 126, one short of the maximum. The integer
        // divisions must stay in this order to give those bytes.
        return ((m * 257) / 255) * level / 256;
    }
    // Wider formats and shifted 8-bit levels scale exactly at both ends. Level 100 with a maximum
    // of 65535 gives 25700, and the product stays within 32 bits.
    uint32_t value = (level * m / 255) << to.redShift;
    // A level at shift 16 with 8 bits ends at bit 24 and just leaves the top byte free. One
    // reaching higher would be overwritten by the fill, so it is left alone.
    if (to.bpp == 32 && to.redShift + bitsOf(m) <= 24)
        value |= 0xFF000000u;
    return value;
}

// ---- Images ----

Image patternImage(const PixelFormat& format, uint32_t seed, int width = kColorWidth,
                   int height = kColorHeight)
{
    Image image;
    image.allocate(width, height, format);
    const std::vector<uint8_t> bytes = patternBytes(image.byteCount(), seed);
    std::copy(bytes.begin(), bytes.end(), image.data());
    return image;
}

Image filledImage(const PixelFormat& format, uint8_t byte, int width = kColorWidth, int height = kColorHeight)
{
    Image image;
    image.allocate(width, height, format);
    std::fill_n(image.data(), image.byteCount(), byte);
    return image;
}

const uint8_t* pixelAt(const Image& image, int x, int y)
{
    // Rows follow one another without padding. Nothing is bounds-checked, and rowsOf() relies on x
    // being allowed to equal the width to form an end pointer.
    return image.data()
        + (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.bytesPerPixel());
}

std::vector<uint8_t> bytesAt(const Image& image, int x, int y)
{
    const uint8_t* p = pixelAt(image, x, y);
    return {p, p + image.bytesPerPixel()};
}

// Checks every pixel of destination: expected(x, y) inside rect, untouched outside.
template <typename Expected>
void expectPixels(const Image& destination, const Rect& rect, Expected expected)
{
    // Mismatches are all counted, but just the first three are reported by position, so a broken
    // kernel does not flood the log.
    int wrong = 0;
    for (int y = 0; y < destination.height; ++y)
        for (int x = 0; x < destination.width; ++x) {
            const bool inside
                = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            // expected() is called for inside pixels alone, so callers need not handle positions
            // outside the rectangle.
            const std::vector<uint8_t> want = inside
                ? expected(x, y)
                : std::vector<uint8_t>(size_t(destination.bytesPerPixel()), kUntouched);
            if (bytesAt(destination, x, y) != want && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " inside" : " outside")
                              << " the rectangle";
        }
    EXPECT_EQ(wrong, 0);
}

void expectUntouched(const Image& image)
{
    // An empty rectangle puts every pixel outside, so the lambda is never called and the whole
    // image must still hold the sentinel.
    expectPixels(image, Rect{}, [](int, int) { return std::vector<uint8_t>{}; });
}

// ---- Frame pixels into the common client formats ----

// What a rectangle that spans whole rows gets; narrower ones always get the tables.
enum class WholeRows
{
    Tables, // the rounded table values, from the tables or a kernel that matches them
    TopBits, // a kernel that keeps the top bits of each channel
    TopBitsFourthByte, // the same, keeping the frame's fourth byte too
    Grey, // grey formats, alike on both paths
};

// wholeRows applies to kWholeImage alone. The two narrower rectangles expect rounded table values
// for colour formats whatever it says.
struct TranslateCase
{
    const char* name;
    PixelFormat format;
    WholeRows wholeRows;
};

// The packed-row test walks this table too, so a row added here is covered by both. The colour
// formats labelled big-endian expect table values even for whole rows.
constexpr TranslateCase kTranslateCases[] = {
    {"RGBX", kRgbx, WholeRows::TopBitsFourthByte},
    {"RGBX big-endian", kRgbxBig, WholeRows::Tables},
    {"BGRX big-endian", kBgrxBig, WholeRows::Tables},
    {"RGB 24", kRgb24, WholeRows::TopBits},
    {"BGR 24", kBgr24, WholeRows::TopBits},
    {"RGB 24 big-endian", kRgb24Big, WholeRows::Tables},
    {"RGB666 in 24", kRgb666, WholeRows::TopBits},
    {"RGB565", kRgb565, WholeRows::TopBits},
    {"RGB565 big-endian", kRgb565Big, WholeRows::Tables},
    {"RGB555", kRgb555, WholeRows::TopBits},
    {"BGR233", kBgr233, WholeRows::TopBits},
    {"RGB222", kRgb222, WholeRows::TopBits},
    {"grey 8", kGrey8, WholeRows::Grey},
    {"grey 8 maximum 63", kGrey8Max63, WholeRows::Grey},
    {"grey 8 maximum 127", kGrey8Max127, WholeRows::Grey},
    {"grey 8 in the high nibble", kGrey8HighNibble, WholeRows::Grey},
    {"grey 16", kGrey16, WholeRows::Grey},
    {"grey 16 big-endian", kGrey16Big, WholeRows::Grey},
    {"grey 24", kGrey24, WholeRows::Grey},
    {"grey 32", kGrey32, WholeRows::Grey},
    {"grey 32 big-endian", kGrey32Big, WholeRows::Grey},
    {"grey 32 with a 10-bit level", kGrey32TenBits, WholeRows::Grey},
};

std::vector<uint8_t> expectedFromFrame(const uint8_t* bgrx, const PixelFormat& to, WholeRows kind,
                                       bool wholeRows)
{
    // Grey is decided before the rectangle is looked at, because its formula is the same for whole
    // and partial rows.
    if (kind == WholeRows::Grey)
        return bytesOf(greyOf(bgrx, to), to);
    // The same pixel can therefore convert differently by rectangle: a channel value of 5 going to
    // 5 bits is 1 in the inner rectangle and 0 in whole rows of a TopBits format.
    if (!wholeRows || kind == WholeRows::Tables)
        return bytesOf(rounded(readValue(bgrx, kFrameFormat), to, kFrameFormat), to);
    // The fourth byte lands in bits 24 to 31, which the colour fields must leave free for the OR
    // below to be right.
    const uint32_t fourth = kind == WholeRows::TopBitsFourthByte ? uint32_t(bgrx[3]) << 24 : 0;
    return bytesOf(topBits(bgrx, to) | fourth, to);
}

TEST(Color, FramePixelsIntoClientFormatsMatchTheReference)
{
    const Image frame = patternImage(kFrameFormat, 3);
    forEachKernelPath([&] {
        for (const TranslateCase& c : kTranslateCases) {
            SCOPED_TRACE(c.name);
            // A new Color for each case and run, so that nothing prepared for one format or kernel
            // path carries over to the next.
            Color color;
            color.prepare(c.format, kFrameFormat);
            for (const Rect& rect : {kWholeImage, kInnerRect, kNarrowRect}) {
                const bool wholeRows = rect == kWholeImage;
                SCOPED_TRACE(wholeRows               ? "whole rows"
                                 : rect == kInnerRect ? "inner rectangle"
                                                      : "narrow rectangle");
                Image out = filledImage(c.format, kUntouched);
                color.translate(rect, out, frame);
                expectPixels(out, rect, [&](int x, int y) {
                    return expectedFromFrame(pixelAt(frame, x, y), c.format, c.wholeRows,
                                             wholeRows);
                });
            }
        }
    });
}

TEST(Color, ModeFollowsTheFormatPair)
{
    // The channels match a common 32-bit layout, but with depth 32 the grey case below expects
    // ChannelTables rather than GreyFromDepth24.
    constexpr PixelFormat kDepth32{32, 32, 0, 1, 255, 255, 255, 16, 8, 0, {}};
    // The channels fill 12 bits while 12 / 8 leaves one whole byte, so the format is expected to
    // be unusable on either side.
    constexpr PixelFormat kTwelveBits{12, 12, 0, 1, 15, 15, 15, 8, 4, 0, {}};
    struct ModeCase
    {
        const char* name;
        PixelFormat destination;
        PixelFormat source;
        ColorMode mode;
    };
    // The source width picks the kind of table. A 24-bit source is unusable, although 24-bit
    // destinations are converted elsewhere in these tests.
    constexpr ModeCase kCases[] = {
        {"same format", kFrameFormat, kFrameFormat, ColorMode::Copy},
        {"same client format", kRgb565, kRgb565, ColorMode::Copy},
        {"frame to 16 bits", kRgb565, kFrameFormat, ColorMode::ChannelTables},
        {"frame to grey", kGrey8, kFrameFormat, ColorMode::GreyFromDepth24},
        {"depth 32 to grey", kGrey8, kDepth32, ColorMode::ChannelTables},
        {"8-bit source", kRgb565, kBgr233, ColorMode::ByteTable},
        {"16-bit source", kFrameFormat, kRgb565Big, ColorMode::WideTable},
        {"24-bit source", kFrameFormat, kRgb24, ColorMode::Unusable},
        {"destination that does not fit its pixel", kTwelveBits, kFrameFormat, ColorMode::Unusable},
        {"source that does not fit its pixel", kFrameFormat, kTwelveBits, ColorMode::Unusable},
    };
    for (const ModeCase& c : kCases) {
        Color color;
        color.prepare(c.destination, c.source);
        EXPECT_EQ(color.translationMode(), c.mode) << c.name;
        // Holds for the unusable pairs as well: isPrepared() says that prepare() has run, not that
        // pixels can be converted. translationMode() tells the two apart.
        EXPECT_TRUE(color.isPrepared()) << c.name;
    }
}

// ---- Other sources ----

TEST(Color, EightAndSixteenBitSourcesScaleEachChannelDown)
{
    // Blue has no bits at all in the last source: the tables must not divide by its maximum.
    constexpr PixelFormat kRedGreen16{16, 12, 0, 1, 63, 63, 0, 6, 0, 0, {}};
    struct SourceCase
    {
        const char* name;
        PixelFormat source;
        PixelFormat destination;
    };
    // An 8-bit source goes through ByteTable and a 16-bit one through WideTable. Both truncate,
    // and unlike frame pixels they follow one rule for whole rows and for the inner rectangle.
    constexpr SourceCase kCases[] = {
        {"BGR233 to frame", kBgr233, kFrameFormat},
        {"BGR233 to RGB565 big-endian", kBgr233, kRgb565Big},
        {"RGB565 to frame", kRgb565, kFrameFormat},
        {"RGB565 big-endian to frame", kRgb565Big, kFrameFormat},
        {"RGB565 big-endian to RGBX big-endian", kRgb565Big, kRgbxBig},
        {"RGB565 to RGB 24", kRgb565, kRgb24},
        {"red and green only to RGB555", kRedGreen16, kRgb555},
    };
    for (const SourceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Image source = patternImage(c.source, 11);
        Color color;
        color.prepare(c.destination, c.source);
        for (const Rect& rect : {kWholeImage, kInnerRect}) {
            Image out = filledImage(c.destination, kUntouched);
            color.translate(rect, out, source);
            expectPixels(out, rect, [&](int x, int y) {
                return bytesOf(
                    truncated(readValue(pixelAt(source, x, y), c.source), c.destination, c.source),
                    c.destination);
            });
        }
    }
}

TEST(Color, ThirtyTwoBitSourceWithoutRedGivesNoRed)
{
    // The pattern still fills the byte at shift 16, so red taken from there despite the maximum of
    // 0 would show in the output. The reference leaves red at 0.
    constexpr PixelFormat kNoRed{32, 24, 0, 1, 0, 255, 255, 16, 8, 0, {}};
    const Image source = patternImage(kNoRed, 5);
    Color color;
    color.prepare(kRgb565, kNoRed);
    for (const Rect& rect : {kWholeImage, kInnerRect}) {
        Image out = filledImage(kRgb565, kUntouched);
        color.translate(rect, out, source);
        expectPixels(out, rect, [&](int x, int y) {
            return bytesOf(rounded(readValue(pixelAt(source, x, y), kNoRed), kRgb565, kNoRed),
                           kRgb565);
        });
    }
}

// ---- Bayer dithering (-Q @) ----

constexpr uint8_t kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Ordered dither by the pixel's place in the image.
uint8_t dithered(const uint8_t* bgrx, const PixelFormat& to, int x, int y)
{
    const auto one = [&](uint8_t c, uint32_t toMax, unsigned toShift) {
        const unsigned bits = bitsOf(toMax);
        // Scales the matrix to just under one output step. Two bits have steps of 64 and a largest
        // offset of 4 * 15 = 60; three bits have steps of 32 and a largest offset of 30.
        const unsigned amplitude = bits < 4 ? 1u << (4 - bits) : 1u;
        // Without the clamp a bright channel would spill into its neighbour: 250 + 60 = 310
        // shifted by 6 is 4, which needs a third bit.
        const unsigned level = std::min(c + amplitude * kMatrix[y & 3][x & 3], 255u);
        return uint32_t(level >> (8 - bits)) << toShift;
    };
    return uint8_t(one(bgrx[2], to.redMax, to.redShift) | one(bgrx[1], to.greenMax, to.greenShift)
                   | one(bgrx[0], to.blueMax, to.blueShift));
}

TEST(Color, BayerDitherFollowsTheImagePositionNotTheRectangle)
{
    Image flatGrey = filledImage(kFrameFormat, 100, 8, 8);
    const Image pattern = patternImage(kFrameFormat, 9);
    struct DitherCase
    {
        const char* name;
        // A reference, so the images must outlive the case list, as the two locals above it do.
        const Image& source;
        PixelFormat format;
        Rect inner;
    };
    const DitherCase cases[] = {
        {"flat grey 100 in RGB222", flatGrey, kRgb222, Rect{1, 2, 7, 7}},
        {"pattern in RGB222", pattern, kRgb222, kInnerRect},
        {"pattern in BGR233", pattern, kBgr233, kInnerRect},
    };
    forEachKernelPath([&] {
        for (const DitherCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Rect whole{0, 0, c.source.height, c.source.width};
            Color color(true);
            color.prepare(c.format, kFrameFormat);
            for (const Rect& rect : {whole, c.inner}) {
                Image out = filledImage(c.format, kUntouched, c.source.width, c.source.height);
                color.translate(rect, out, c.source);
                expectPixels(out, rect, [&](int x, int y) {
                    return std::vector<uint8_t>{dithered(pixelAt(c.source, x, y), c.format, x, y)};
                });
            }
        }
    });

    // Flat grey 100 in RGB222: level 1 or 2 per channel, by a 4 x 4 tile.
    Color color(true);
    color.prepare(kRgb222, kFrameFormat);
    // The returned reference is to an image the Color holds, so color has to stay alive through
    // the checks below.
    const Image& out = color.translateImage(Rect{0, 0, 8, 8}, flatGrey);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(*pixelAt(out, x, y), *pixelAt(out, x & 3, y & 3));
            // 0x15 is level 1 in all three 2-bit fields and 0x2A is level 2. Grey input gets the
            // same offset in each channel, so the levels move together: matrix entries from 7 up
            // reach 100 + 4 * 7 = 128 and give 2, the rest give 1.
            EXPECT_TRUE(*pixelAt(out, x, y) == 0x15 || *pixelAt(out, x, y) == 0x2A);
        }
}

// ---- Lifecycle ----

TEST(Color, CopyModeHandsBackTheSourceItself)
{
    const Image frame = patternImage(kFrameFormat, 1);
    Color color;
    color.prepare(kFrameFormat, kFrameFormat);
    // The result is the caller's own image, not a copy, so it lives and changes with the source.
    // The rectangle has no effect on what is returned.
    EXPECT_EQ(&color.translateImage(kInnerRect, frame), &frame);

    Image copy = filledImage(kFrameFormat, kUntouched);
    // translate() has a destination of its own to fill, so copy mode still moves pixels here, and
    // just those in the rectangle.
    color.translate(kInnerRect, copy, frame);
    expectPixels(copy, kInnerRect, [&](int x, int y) { return bytesAt(frame, x, y); });
}

TEST(Color, OutputImageIsReusedAndKeepsPixelsOutsideTheRectangle)
{
    Image frame = patternImage(kFrameFormat, 1);
    Color color;
    color.prepare(kRgb565, kFrameFormat);
    const Image& first = color.translateImage(kWholeImage, frame);
    ASSERT_TRUE(first.hasFormat(kRgb565));
    ASSERT_EQ(first.width, kColorWidth);
    ASSERT_EQ(first.height, kColorHeight);
    const uint8_t* pixels = first.data();
    // A copy is needed because first and second refer to the same image, whose pixels the second
    // conversion changes.
    const std::vector<uint8_t> before(first.data(), first.data() + first.byteCount());

    // White becomes 0xFFFF in RGB565 under rounding and under top bits, and in either byte order,
    // so the expected pixels below depend on no conversion rule.
    std::fill_n(frame.data(), frame.byteCount(), uint8_t(0xFF));
    // Preparing the same pair again must keep the output image: the checks below want the same
    // object, the same pixel address and the old pixels outside the rectangle.
    color.prepare(kRgb565, kFrameFormat);
    const Image& second = color.translateImage(kInnerRect, frame);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.data(), pixels);
    for (int y = 0; y < kColorHeight; ++y)
        for (int x = 0; x < kColorWidth; ++x) {
            const bool inside = x >= kInnerRect.left && x < kInnerRect.right && y >= kInnerRect.top
                && y < kInnerRect.bottom;
            const size_t at = (size_t(y) * kColorWidth + size_t(x)) * 2;
            const std::vector<uint8_t> want = inside
                ? std::vector<uint8_t>{0xFF, 0xFF}
                : std::vector<uint8_t>{before[at], before[at + 1]};
            EXPECT_EQ(bytesAt(second, x, y), want) << x << "," << y;
        }
}

TEST(Color, ResetDropsTheTablesUntilPreparedAgain)
{
    const Image frame = patternImage(kFrameFormat, 1);
    Color color;
    color.prepare(kRgb565Big, kFrameFormat);
    // After reset() translate() must do nothing until the next prepare(). The same image then
    // serves both halves of the test, as it still holds the sentinel.
    color.reset();
    EXPECT_FALSE(color.isPrepared());
    Image out = filledImage(kRgb565Big, kUntouched);
    color.translate(kWholeImage, out, frame);
    expectUntouched(out);

    color.prepare(kRgb565Big, kFrameFormat);
    color.translate(kWholeImage, out, frame);
    expectPixels(out, kWholeImage, [&](int x, int y) {
        return bytesOf(
            rounded(readValue(pixelAt(frame, x, y), kFrameFormat), kRgb565Big, kFrameFormat),
            kRgb565Big);
    });
}

// ---- Packed rows ----

// The rectangle's pixels from an image translate filled, rows back to back.
std::vector<uint8_t> rowsOf(const Image& image, const Rect& rect)
{
    std::vector<uint8_t> rows;
    // The end pointer is one past the row's last pixel. When the rectangle reaches the right edge
    // it is the start of the next row, and it is not read.
    for (int y = rect.top; y < rect.bottom; ++y)
        rows.insert(rows.end(), pixelAt(image, rect.left, y), pixelAt(image, rect.right, y));
    return rows;
}

// Every mode writes packed rows exactly as it writes the same rectangle into an image.
TEST(Color, PackedRowsHoldWhatTranslateWritesIntoAnImage)
{
    struct RowsCase
    {
        const char* name;
        PixelFormat destination;
        PixelFormat source;
        bool dither;
    };
    std::vector<RowsCase> cases;
    for (const TranslateCase& c : kTranslateCases)
        cases.push_back({c.name, c.format, kFrameFormat, false});
    cases.push_back({"dithered BGR233", kBgr233, kFrameFormat, true});
    cases.push_back({"dithered RGB222", kRgb222, kFrameFormat, true});
    cases.push_back({"8-bit source", kRgb565Big, kBgr233, false});
    cases.push_back({"16-bit source", kFrameFormat, kRgb565Big, false});
    cases.push_back({"same format", kRgb565, kRgb565, false});
    // One pixel in each of six rows. A store wider than a pixel would run into the rows that
    // follow or past the end of the buffer.
    const Rect kOneColumn{0, 5, kColorHeight, 6};

    forEachKernelPath([&] {
        for (const RowsCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Image source = patternImage(c.source, 7);
            Color color(c.dither);
            color.prepare(c.destination, c.source);
            for (const Rect& rect : {kWholeImage, kInnerRect, kOneColumn}) {
                Image image = filledImage(c.destination, kUntouched);
                color.translate(rect, image, source);
                // The expected bytes come from translate() itself, so translateRows() must also
                // make the same choice between the whole-row rule and the tables for each
                // rectangle.
                const std::vector<uint8_t> expected = rowsOf(image, rect);
                // The extra byte is a guard, checked separately below, that catches a store beyond
                // the last packed row.
                std::vector<uint8_t> rows(expected.size() + 1, kUntouched);
                // A failed ASSERT returns from the lambda alone, which skips the remaining cases
                // of that run but not the rest of the test.
                ASSERT_TRUE(color.translateRows(rect, source, rows.data()));
                EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.end() - 1), expected);
                EXPECT_EQ(rows.back(), kUntouched) << "written past the rows";
            }
        }
    });
}

TEST(Color, PackedRowsAreRefusedWithNothingWritten)
{
    const Image frame = patternImage(kFrameFormat, 1);
    // Four bytes per pixel is twice what RGB565 needs, so a call that wrongly writes stays inside
    // the buffer and is caught by the final check.
    std::vector<uint8_t> rows(size_t(kColorWidth) * kColorHeight * 4, kUntouched);
    const auto untouched = [&] {
        return std::all_of(rows.begin(), rows.end(), [](uint8_t b) { return b == kUntouched; });
    };

    Color color;
    color.prepare(kRgb565, kFrameFormat);
    // translate() cuts an overhanging rectangle to the image, but packed rows are refused outright
    // and report it through the return value.
    EXPECT_FALSE(color.translateRows(Rect{0, 0, kColorHeight + 1, kColorWidth}, frame, rows.data()))
        << "reaching past the image";
    EXPECT_FALSE(color.translateRows(Rect{2, 2, 2, 9}, frame, rows.data())) << "empty";
    EXPECT_FALSE(color.translateRows(kWholeImage, patternImage(kRgbx, 1), rows.data()))
        << "another source format";
    EXPECT_FALSE(color.translateRows(kWholeImage, frame, nullptr)) << "nowhere to write";
    color.reset();
    EXPECT_FALSE(color.translateRows(kWholeImage, frame, rows.data())) << "tables dropped";
    // Prepared again after the reset, so this refusal comes from the format: a red shift of 200
    // lies outside a 16-bit pixel.
    color.prepare(PixelFormat{16, 16, 0, 1, 31, 63, 31, 200, 5, 0, {}}, kFrameFormat);
    EXPECT_FALSE(color.translateRows(kWholeImage, frame, rows.data())) << "unusable pair";
    EXPECT_TRUE(untouched());
}

// ---- Formats that must never reach the tables ----

TEST(Color, UnusableFormatsWriteNothing)
{
    struct BadCase
    {
        const char* name;
        PixelFormat destination;
        PixelFormat source;
    };
    // Each entry breaks one rule: a field must end within its pixel, at least one maximum must be
    // above 0, and a maximum must be of the form 2^n - 1, which 100 is not. The grey level at
    // shift 32 would end at bit 40.
    constexpr BadCase kCases[] = {
        {"red shifted past the pixel", {16, 16, 0, 1, 31, 63, 31, 200, 5, 0, {}}, kFrameFormat},
        {"all maxima 0", {32, 24, 0, 1, 0, 0, 0, 16, 8, 0, {}}, kFrameFormat},
        {"maximum 100", {8, 8, 0, 1, 100, 0, 0, 0, 0, 0, {}}, kFrameFormat},
        {"grey level beyond a 32-bit pixel", {32, 8, 0, 1, 255, 0, 0, 32, 0, 0, {}}, kFrameFormat},
        {"source with a field past its pixel",
         kRgb565,
         {32, 24, 0, 1, 255, 255, 255, 40, 8, 0, {}}},
    };
    for (const BadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // 0x33 differs from the sentinel, so even a plain copy of the source bytes would be
        // noticed.
        Image source = filledImage(c.source, 0x33);
        Color color;
        color.prepare(c.destination, c.source);
        EXPECT_EQ(color.translationMode(), ColorMode::Unusable);
        Image out = filledImage(c.destination, kUntouched);
        color.translate(kWholeImage, out, source);
        expectUntouched(out);

        // A caller still gets an image of the source's size, and never the source itself, whose
        // format is not the one asked for. What its pixels hold is not checked.
        const Image& converted = color.translateImage(kWholeImage, source);
        EXPECT_NE(&converted, &source);
        EXPECT_EQ(converted.width, kColorWidth);
        EXPECT_EQ(converted.height, kColorHeight);
    }
}

TEST(Color, ImagesThatDoNotMatchThePreparedPairAreLeftAlone)
{
    const Image frame = patternImage(kFrameFormat, 1);
    Color color;
    color.prepare(kRgb565, kFrameFormat);

    // RGB555 has the same pixel size as RGB565, so the byte counts agree and just a comparison of
    // the formats can reject this image.
    Image wrongFormat = filledImage(kRgb555, kUntouched);
    color.translate(kWholeImage, wrongFormat, frame);
    expectUntouched(wrongFormat);

    Image wrongSize = filledImage(kRgb565, kUntouched, kColorWidth - 1, kColorHeight);
    color.translate(kWholeImage, wrongSize, frame);
    expectUntouched(wrongSize);

    // A rectangle reaching past the image is cut to it.
    Image out = filledImage(kRgb565, kUntouched);
    // Rows -4 to 14 and columns 30 to 86 are cut to rows 0 to 5 and columns 30 to 36. The rest
    // spans the full height but not whole rows, so rounded table values are expected.
    const Rect overhanging{-4, 30, kColorHeight + 9, kColorWidth + 50};
    color.translate(overhanging, out, frame);
    expectPixels(out, overhanging.intersected(kWholeImage), [&](int x, int y) {
        return bytesOf(
            rounded(readValue(pixelAt(frame, x, y), kFrameFormat), kRgb565, kFrameFormat), kRgb565);
    });
}

} // namespace
} // namespace Vonari
