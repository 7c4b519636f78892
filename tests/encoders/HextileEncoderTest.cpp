/*
 * Pins the exact bytes of Hextile tiles, then checks whole pictures by decoding them again. The
 * byte tests draw an image with clientImage, run it through a new HextileEncoder in encodeWhole,
 * and compare the recorded output with bytes spelled out by hand. HextileTileScan and ColorTally
 * are also driven directly: the scan needs its pixels, width and height set before scan(), and the
 * tally needs its limit set before colours are added. The closing tests send pictures through
 * DecodingHarness and count the allocations of an encoder that has already run.
 */
#include "support/AllocationCount.h"
#include "support/DecodingHarness.h"
#include "support/DiscardingBuffer.h"
#include "support/PixelMismatch.h"
#include "support/RecordingBuffer.h"
#include "support/SplitCases.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/TileBytes.h"

#include "encoders/ColorTally.h"
#include "encoders/HextileEncoder.h"
#include "encoders/HextileTileScan.h"
#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using PixelAt = std::function<uint32_t(int x, int y)>;

constexpr uint32_t kA = 0x00102030;
constexpr uint32_t kB = 0x00A0B0C0;
constexpr uint32_t kC = 0x00405060;

// An image already in a little-endian client format, so that it goes out untranslated.
Image clientImage(const PixelFormat& format, int width, int height, const PixelAt& pixel)
{
    Image image;
    image.allocate(width, height, format);
    const int size = format.bpp / 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bytes value = px(pixel(x, y), size);
            std::copy(value.begin(), value.end(),
                      image.data() + image.stride() * size_t(y) + size_t(x * size));
        }
    }
    return image;
}

// Each call builds its own encoder, so no background or foreground is remembered from an earlier
// image. Rect takes top, left, bottom, right, hence height before width.
Bytes encodeWhole(const PixelFormat& format, const Image& image)
{
    RecordingBuffer buffer;
    HextileEncoder encoder(&buffer, format, nullptr);
    EXPECT_TRUE(encoder.encode(Rect{0, 0, image.height, image.width}, &image));
    return buffer.take();
}

// A different colour for each pixel of the tile from x = 16 to 31: more than any tally holds.
uint32_t distinctColour(int x, int y)
{
    // Within columns 16 to 31 the sums y * 16 + x run from 16 to 271 without a repeat. Over a
    // wider range they would collide: (16, 0) and (0, 1) both give 16.
    return 0x00800000u + uint32_t(y * 16 + x);
}

// The leading 1 is the raw subencoding, followed by 256 pixels of four bytes in rows, 1,025 bytes
// in all.
Bytes rawTile(int left, int top)
{
    Bytes bytes{1};
    for (int y = top; y < top + 16; ++y) {
        for (int x = left; x < left + 16; ++x) {
            const Bytes value = px(distinctColour(x, y));
            bytes.insert(bytes.end(), value.begin(), value.end());
        }
    }
    return bytes;
}

// A of the given size, with B or C at the listed places.
PixelAt marked(std::vector<std::pair<int, int>> atB, std::vector<std::pair<int, int>> atC = {})
{
    return [atB, atC](int x, int y) {
        for (const auto& [bx, by] : atB) {
            if (bx == x && by == y)
                return kB;
        }
        for (const auto& [cx, cy] : atC) {
            if (cx == x && cy == y)
                return kC;
        }
        return kA;
    };
}

TEST(HextileEncoderTest, TilesCarryOnlyTheColoursTheClientDoesNotHold)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        PixelAt pixel;
        Bytes expected;
    };
    // The first byte of a tile adds up flags: 1 raw, 2 background given, 4 foreground given, 8
    // subrectangles, 16 each with its own colour. A subrectangle is x and y in one byte, then
    // width - 1 and height - 1 in the next, relative to its tile. In the second case the mark at
    // (19, 2) is at (3, 2) of the second tile, so it is 0x32, 0x00, and the lone 8 shows that both
    // colours carry over.
    const Case cases[] = {
        {"a solid tile names its background even when it is unchanged", 32, 16,
         [](int, int) { return kA; }, join({{2}, px(kA), {2}, px(kA)})},
        {"a mono tile takes both colours from the tile before", 32, 16,
         marked({{1, 1}, {19, 2}}),
         join({{2 | 4 | 8}, px(kA), px(kB), {1, 0x11, 0x00}, {8, 1, 0x32, 0x00}})},
        {"a coloured tile forgets the foreground", 48, 16,
         marked({{1, 1}, {17, 1}, {33, 1}}, {{19, 3}}),
         join({{2 | 4 | 8}, px(kA), px(kB), {1, 0x11, 0x00},
               {8 | 16, 2}, px(kB), {0x11, 0x00}, px(kC), {0x33, 0x00},
               {4 | 8}, px(kB), {1, 0x11, 0x00}})},
        {"a raw tile forgets both colours", 48, 16,
         [marks = marked({{1, 1}, {33, 1}})](int x, int y) {
             return x >= 16 && x < 32 ? distinctColour(x, y) : marks(x, y);
         },
         join({{2 | 4 | 8}, px(kA), px(kB), {1, 0x11, 0x00}, rawTile(16, 0),
               {2 | 4 | 8}, px(kA), px(kB), {1, 0x11, 0x00}})},
        {"rows of one colour on top are the first subrectangle", 16, 16,
         [](int x, int y) {
             // A fills 80 pixels, B 174 and C two, so B is the background. The five rows of A go
             // out as one subrectangle, 0x00, 0xF4: at the origin, 15 + 1 wide and 4 + 1 high. The
             // C pixels follow at 0x28 and 0x5C.
             if (y < 5)
                 return kA;
             return (x == 2 && y == 8) || (x == 5 && y == 12) ? kC : kB;
         },
         join({{2 | 8 | 16}, px(kB), {3}, px(kA), {0x00, 0xF4}, px(kC), {0x28, 0x00}, px(kC),
               {0x5C, 0x00}})},
        {"edge tiles are as narrow and short as the rectangle", 20, 18,
         marked({{18, 17}}),
         join({{2}, px(kA), {2}, px(kA), {2}, px(kA), {4 | 8}, px(kB), {1, 0x21, 0x00}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeWhole(kFrameFormat, clientImage(kFrameFormat, c.width, c.height, c.pixel)),
                  c.expected);
    }
}

// A checkerboard of A and B with A at the top left; `oneLess` turns the B at (15, 14) to A,
// which leaves 127 B subrectangles instead of 128.
PixelAt checkerboard(uint32_t a, uint32_t b, bool oneLess)
{
    return [=](int x, int y) {
        if (oneLess && x == 15 && y == 14)
            return a;
        return (x + y) % 2 ? b : a;
    };
}

TEST(HextileEncoderTest, ATileGoesRawOnceItsColoursAndSubrectanglesTakeAsManyBytesAsItsPixels)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        uint32_t b;
        bool oneLess;
        uint8_t subencoding;
        // The length of the whole tile, subencoding byte included. At 16 bits the mono form takes
        // 1 + 2 + 2 + 257 = 262 bytes against 513 raw, so it stays mono; at 8 bits reaching the
        // 256 bytes of pixels is already enough to go raw.
        size_t bytes;
    };
    // The mono checkerboard needs 128 x 2 + 1 = 257 bytes of subrectangles; one fewer, 255, and
    // its two colours with them.
    const Case cases[] = {
        {"8 bits, 257 bytes against 256", kBgr233, 0xFF, false, 1, 1 + 256},
        {"8 bits, 1 + 1 + 255 bytes against 256", kBgr233, 0xFF, true, 1, 1 + 256},
        {"16 bits", kRgb565, 0xFFFF, false, 2 | 4 | 8, 1 + 2 + 2 + 257},
        {"32 bits", kFrameFormat, kB, false, 2 | 4 | 8, 1 + 4 + 4 + 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes
            = encodeWhole(c.format, clientImage(c.format, 16, 16, checkerboard(0, c.b, c.oneLess)));
        // The size is asserted first, so that an empty result ends the test before bytes[0] is
        // read.
        ASSERT_EQ(bytes.size(), c.bytes);
        EXPECT_EQ(bytes[0], c.subencoding);
    }
}

TEST(HextileEncoderTest, OneColourMoreThanTheTallyHoldsSendsTheTileRaw)
{
    struct Case
    {
        PixelFormat format;
        int colours;
        uint8_t subencoding;
    };
    // The count includes the background, so the limits are 50, 52 and 56 colours at 8, 16 and 32
    // bits, and each pair steps from the limit to one past it.
    constexpr Case cases[] = {
        {kBgr233, 50, 2 | 8 | 16}, {kBgr233, 51, 1},
        {kRgb565, 52, 2 | 8 | 16}, {kRgb565, 53, 1},
        {kFrameFormat, 56, 2 | 8 | 16}, {kFrameFormat, 57, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.bpp) + " bits, " + std::to_string(c.colours)
                     + " colours");
        // Colour 0 everywhere but every fourth pixel, which takes the others one by one: few
        // subrectangles, so that only the number of colours can make the tile raw.
        const int others = c.colours - 1;
        const Image image = clientImage(c.format, 16, 16, [others](int x, int y) {
            const int i = y * 16 + x;
            // Pixels 1, 5, 9 and so on take colours 1, 2, 3 until they run out; the 64 such places
            // are enough for the 56 needed at most. With 50 colours at 8 bits the 49 subrectangles
            // take 49 x 3 = 147 bytes, well below the 256 of the raw form.
            return i % 4 == 1 && i / 4 < others ? uint32_t(1 + i / 4) : 0u;
        });
        const Bytes bytes = encodeWhole(c.format, image);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.subencoding);
    }
}

TEST(HextileEncoderTest, ThreeBytePixelsGoOutLowestByteFirstInEitherByteOrder)
{
    // A mono tile, then a raw one written from the translated pixels, three bytes each.
    Image frame = noiseFrame(32, 16, 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            setFramePixel(frame, x, y, x == 1 && y == 1 ? kB : kA);
    }
    Bytes expected = join({{2 | 4 | 8, 0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0, 1, 0x11, 0x00, 1}});
    for (int y = 0; y < 16; ++y) {
        for (int x = 16; x < 32; ++x) {
            const uint8_t* bgrx = frame.data() + frame.stride() * size_t(y) + size_t(x) * 4;
            // The frame stores blue first, while the client format has red in its lowest byte, so
            // the three bytes are taken in reverse. The same bytes are expected when the client
            // asks for big-endian pixels.
            expected.insert(expected.end(), {bgrx[2], bgrx[1], bgrx[0]});
        }
    }
    for (const PixelFormat& format : {kRgb24, kRgb24Big}) {
        SCOPED_TRACE(format.bigEndian ? "big-endian" : "little-endian");
        EXPECT_EQ(encodeWhole(format, frame), expected);
    }
}

TEST(HextileEncoderTest, AChangedClientFormatChangesThePixelSizeOfTheNextUpdate)
{
    const Image frame = flatFrame(16, 16, 0x00FFFFFF);
    RecordingBuffer buffer;
    HextileEncoder encoder(&buffer, kFrameFormat, nullptr);
    ASSERT_TRUE(encoder.encode(Rect{0, 0, 16, 16}, &frame));
    EXPECT_EQ(buffer.take(), (Bytes{2, 0xFF, 0xFF, 0xFF, 0x00}));
    // The format is replaced on a live encoder between two updates. The same white tile shrinks
    // from four pixel bytes to one, and its background is named again.
    encoder.clientFormat = kBgr233;
    ASSERT_TRUE(encoder.encode(Rect{0, 0, 16, 16}, &frame));
    EXPECT_EQ(buffer.take(), (Bytes{2, 0xFF}));
}

TEST(HextileEncoderTest, SplitsLargeRectanglesIntoBandsOfAtMost65536Pixels)
{
    // A piece is at most 2,048 wide, and the rows in a band are 65,536 divided by that piece
    // width, rounded down: 32 for 2,048, 655 for 100 and 218 for 300. Pieces run left to right
    // within a band before the next band starts. Bands count from the rectangle's own top, so the
    // one starting at row 3 ends its first band at 35.
    const SplitCase cases[] = {
        {"4096 x 100: bands of 32 rows, two pieces each",
         {0, 0, 100, 4096},
         {{0, 0, 32, 2048}, {0, 2048, 32, 4096}, {32, 0, 64, 2048}, {32, 2048, 64, 4096},
          {64, 0, 96, 2048}, {64, 2048, 96, 4096}, {96, 0, 100, 2048}, {96, 2048, 100, 4096}}},
        {"1920 x 8 stays whole", {0, 0, 8, 1920}, {{0, 0, 8, 1920}}},
        {"100 x 200 is one band of 655 rows", {0, 0, 200, 100}, {{0, 0, 200, 100}}},
        {"2100 x 40 off the origin",
         {3, 7, 43, 2107},
         {{3, 7, 35, 2055}, {3, 2055, 35, 2107}, {35, 7, 43, 2055}, {35, 2055, 43, 2107}}},
        {"300 x 300: bands of 218 rows", {0, 0, 300, 300}, {{0, 0, 218, 300}, {218, 0, 300, 300}}},
    };
    HextileEncoder encoder(nullptr, kFrameFormat, nullptr);
    expectSplits(encoder, cases);
}

TEST(HextileTileScanTest, RowsOfTheFirstColourOnTopBecomeOneSubrectangle)
{
    // Five rows of A over a checkerboard of A and B.
    HextileTileScan scan(4);
    const PixelAt pixel = [](int x, int y) { return y < 5 || (x + y) % 2 == 0 ? kA : kB; };
    for (int i = 0; i < 256; ++i)
        scan.pixels[size_t(i)] = pixel(i % 16, i / 16);
    scan.width = 16;
    scan.height = 16;
    scan.scan();
    EXPECT_EQ(scan.kind, HextileTileScan::Mono);
    EXPECT_EQ(scan.background, kA);
    EXPECT_EQ(scan.foreground, kB);
    // One subrectangle covers the top rows and one each of the 11 x 16 pixels below. A is the
    // background and is still listed, so whoever reads this list has to tell background entries
    // apart by their colour.
    ASSERT_EQ(scan.subrectCount, 1 + 11 * 16);
    EXPECT_EQ(scan.subrectColours[0], kA);
    EXPECT_EQ(scan.subrectPositions[0], (std::array<uint8_t, 2>{0x00, 0xF4}));
    EXPECT_EQ(scan.subrectColours[1], kB);
    // The first pixel below the solid rows is (0, 5), where x + y is odd, hence B at 0x05.
    EXPECT_EQ(scan.subrectPositions[1], (std::array<uint8_t, 2>{0x05, 0x00}));
}

TEST(HextileTileScanTest, ATileOfNoPixelsIsLeftAlone)
{
    HextileTileScan scan(4);
    // Values that a scan of real pixels would overwrite are planted here, so that finding them
    // afterwards shows that a width of 0 changes nothing.
    scan.kind = HextileTileScan::Coloured;
    scan.subrectCount = 3;
    scan.width = 0;
    scan.height = 16;
    scan.scan();
    EXPECT_EQ(scan.kind, HextileTileScan::Coloured);
    EXPECT_EQ(scan.subrectCount, 3);
}

std::vector<std::pair<uint32_t, int32_t>> entries(const ColorTally& tally)
{
    std::vector<std::pair<uint32_t, int32_t>> all;
    for (int32_t i = 0; i < tally.numColors; ++i)
        all.emplace_back(tally.colour(i), tally.count(i));
    return all;
}

TEST(ColorTallyTest, CountsSortDescendingAndTiesKeepTheOlderOrder)
{
    // 0x000, 0x100 and 0x200 share a hash chain.
    ColorTally tally;
    tally.maxColors = 10;
    // add returns the number of distinct colours held so far, not the count of the colour it was
    // given, so adding a known colour repeats the last answer.
    EXPECT_EQ(tally.add(0x000, 1), 1);
    EXPECT_EQ(tally.add(0x100, 1), 2);
    EXPECT_EQ(tally.add(0x200, 1), 3);
    EXPECT_EQ(entries(tally), (std::vector<std::pair<uint32_t, int32_t>>{
                                  {0x000, 1}, {0x100, 1}, {0x200, 1}}));
    // This second 0x200 lifts its count to 2 and moves it ahead of 0x000 and 0x100.
    EXPECT_EQ(tally.add(0x200, 1), 3);
    EXPECT_EQ(tally.add(0x100, 1), 3); // equal to 0x200 now, so stays behind it
    EXPECT_EQ(tally.add(0xABCD, 1), 4); // enters below every count of at least 1
    EXPECT_EQ(tally.add(0x7777, 5), 5);
    EXPECT_EQ(entries(tally), (std::vector<std::pair<uint32_t, int32_t>>{
                                  {0x7777, 5}, {0x200, 2}, {0x100, 2}, {0x000, 1}, {0xABCD, 1}}));

    tally.reset();
    tally.maxColors = 10;
    EXPECT_EQ(tally.numColors, 0);
    // A count left over from before the reset would show here as 4 instead of 2, and a leftover
    // colour would make the answer more than 1.
    EXPECT_EQ(tally.add(0x100, 2), 1);
    EXPECT_EQ(entries(tally), (std::vector<std::pair<uint32_t, int32_t>>{{0x100, 2}}));
}

TEST(ColorTallyTest, OneColourTooManyAnswersZeroUntilTheNextReset)
{
    struct Case
    {
        const char* name;
        int32_t maxColors;
        int32_t fits;
    };
    constexpr Case cases[] = {
        {"the user's limit", 3, 3},
        {"the table's own limit", 1000, ColorTally::kCapacity},
    };
    ColorTally tally;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tally.reset();
        tally.maxColors = c.maxColors;
        for (int32_t i = 0; i < c.fits; ++i)
            ASSERT_EQ(tally.add(uint32_t(i) * 0x2001u, 1), i + 1);
        // The colour that does not fit empties the tally as well as answering 0. From then on even
        // colour 0, which was counted before, is refused, so a caller has to reset before it can
        // count again.
        EXPECT_EQ(tally.add(0xFFFFFFFF, 1), 0);
        EXPECT_EQ(tally.numColors, 0);
        EXPECT_EQ(tally.add(0, 1), 0);
    }
}

// 203 is 12 x 16 + 11 and 141 is 8 x 16 + 13, so neither side is a whole number of tiles.
constexpr int32_t kWidth = 203;
constexpr int32_t kHeight = 141;

struct PictureCase
{
    const char* name;
    Image (*draw)();
};

// Pictures whose tiles are solid, mono, coloured and raw, with edge tiles 11 wide and 13 high.
const PictureCase kPictures[] = {
    {"busy", [] { return busyFrame(kWidth, kHeight); }},
    {"flat", [] { return flatFrame(kWidth, kHeight, 0x00C05A21); }},
    {"noise", [] { return noiseFrame(kWidth, kHeight); }},
    {"sparse marks", [] { return sparseMarksFrame(kWidth, kHeight, 400); }},
};

struct RectSetCase
{
    const char* name;
    std::vector<Rect> rects; // top, left, bottom, right
};

const RectSetCase kRectSets[] = {
    {"whole frame", {{0, 0, kHeight, kWidth}}},
    {"odd sizes at the edges", oddRects(kWidth, kHeight)},
};

TEST(HextileEncoderTest, LibvncclientDecodesEveryFormatPictureAndRectangleSet)
{
    for (const NamedClientFormat& format : kDecodableClientFormats) {
        for (const PictureCase& pictureCase : kPictures) {
            const Image source = pictureCase.draw();
            for (const RectSetCase& rectSet : kRectSets) {
                SCOPED_TRACE(std::string(format.name) + ", " + pictureCase.name + ", "
                             + rectSet.name);
                // Every rectangle set gets a new harness, so no encoder or decoder state passes
                // from one combination to the next.
                DecodingHarness harness(format.format, HextileEncoder::kEncoding);
                const Image decoded = harness.roundTrip(source, rectSet.rects);
                // An empty image stands for a failed round trip, and the harness then holds the
                // reason. Asserting here keeps the comparison below from running on it.
                ASSERT_FALSE(decoded.isEmpty()) << harness.error();
                EXPECT_EQ(firstPixelMismatch(decoded, source, rectSet.rects), "");
            }
        }
    }
}

TEST(HextileEncoderTest, LibvncclientDecodesARectangleSplitIntoPieces)
{
    // Wider than one piece, so that the pieces meet at 2,048 and after 32 rows.
    const Image source = busyFrame(2100, 40);
    const std::vector<Rect> rects{{0, 0, 40, 2100}};
    DecodingHarness harness(kRgb565, HextileEncoder::kEncoding);
    const Image decoded = harness.roundTrip(source, rects);
    ASSERT_FALSE(decoded.isEmpty()) << harness.error();
    EXPECT_EQ(firstPixelMismatch(decoded, source, rects), "");
}

TEST(HextileEncoderTest, AWarmEncoderAllocatesNothing)
{
    Image frame = busyFrame(640, 96);
    const Image noise = noiseFrame(640, 32);
    // The last 32 of the 96 rows become noise, so the measured frame goes through raw tiles as
    // well as the kinds found in the busy picture.
    std::copy(noise.data(), noise.data() + noise.byteCount(), frame.data() + frame.stride() * 64);
    DiscardingBuffer buffer;
    HextileEncoder encoder(&buffer, kRgb565, nullptr);
    // The list lives outside the lambda because clear() keeps its capacity; a local vector would
    // allocate on each frame and be counted against the encoder.
    std::vector<Rect> pieces;
    const auto encodeFrame = [&] {
        pieces.clear();
        encoder.splitRect(Rect{0, 0, frame.height, frame.width}, pieces);
        for (const Rect& piece : pieces)
            EXPECT_TRUE(encoder.encode(piece, &frame));
    };
    // These runs let the buffers grow to the size the frame needs. Only the third, identical run
    // is counted.
    encodeFrame();
    encodeFrame();
    EXPECT_EQ(allocationsDuring(encodeFrame), 0);
}

} // namespace
} // namespace Vonari
