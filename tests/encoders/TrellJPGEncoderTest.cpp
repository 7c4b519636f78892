/*
 * Checks how TrellJPGEncoder cuts rectangles into tiles, codes them as JPEGs, writes them out and
 * reports failures, and what drawComplexityMarker paints. splitRect supplies the tiles,
 * encodeTileSet returns one payload for each of them without writing to the buffer, and encode
 * sends the coded bytes to the link. The tests decode those bytes and compare them with the source
 * frame, or read the quantiser, sampling and component count to learn which settings were chosen.
 * A test that needs other settings changes the fixture's copy before it constructs an encoder.
 * Rect braces list top, left, bottom, right, while frame builders take width before height.
 */
#include "support/JpegDecoder.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/TrellJPGEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// A 32-bit little-endian format with colour in red alone: maximum 255 at shift 16, while green and
// blue have a maximum of 0. It stands in as the grey client in the parallel failure case.
constexpr PixelFormat kRedOnly32{32, 8, 0, 1, 255, 0, 0, 16, 0, 0, {}};

// Rects are compared through this text so that a failed check prints readable positions and sizes.
// For example, {10, 276, 266, 300} becomes "276,10 24x256".
std::string describe(const Rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width())
         + "x" + std::to_string(r.height());
}

std::vector<Rect> tilesOf(TrellJPGEncoder& encoder, const Rect& rect)
{
    std::vector<Rect> tiles;
    encoder.splitRect(rect, tiles);
    return tiles;
}

// Looks only at the two ends: FF D8 opens a JPEG and FF D9 closes it. The size test comes first so
// that short or empty input is rejected before any byte is indexed; whether the middle is sound is
// left to decodeJpeg.
bool isWholeJfif(const std::vector<uint8_t>& bytes)
{
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8
        && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9;
}

class TrellJPGEncoderTest : public testing::Test
{
protected:
    EncoderSettings settings{.trellJpg = true};
    RecordingBuffer buffer;
};

TEST_F(TrellJPGEncoderTest, LargeRectanglesAreCutInto256SquaresInRasterOrder)
{
    struct Case
    {
        Rect rect;
        std::vector<Rect> tiles;
    };
    // Area decides whether a rectangle is cut: 256 x 256 = 65,536 pixels stay whole, while one
    // more column makes 65,792 and brings a cut at 256, even though the second tile is then a
    // single pixel wide.
    const Case kCases[] = {
        {{0, 0, 256, 256}, {{0, 0, 256, 256}}},
        {{0, 0, 60, 1000}, {{0, 0, 60, 1000}}}, // 60,000 pixels stay one tile, whatever the shape
        {{0, 0, 256, 257}, {{0, 0, 256, 256}, {0, 256, 256, 257}}},
        {{10, 20, 300, 300},
         {{10, 20, 266, 276}, {10, 276, 266, 300}, {266, 20, 300, 276}, {266, 276, 300, 300}}},
    };
    TrellJPGEncoder encoder(&buffer, kFrameFormat, nullptr, settings);
    for (const Case& c : kCases) {
        SCOPED_TRACE(describe(c.rect));
        const std::vector<Rect> tiles = tilesOf(encoder, c.rect);
        ASSERT_EQ(tiles.size(), c.tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i)
            EXPECT_EQ(describe(tiles[i]), describe(c.tiles[i]));
    }
    // 600 = 256 + 256 + 88 in both directions, so there are three columns by three rows and the
    // last tile starts at 512,512.
    const std::vector<Rect> nine = tilesOf(encoder, {0, 0, 600, 600});
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(describe(nine.back()), "512,512 88x88");
}

TEST_F(TrellJPGEncoderTest, EveryTileIsOneJfifOfItsOwnArea)
{
    const Image frame = photoAndFlatFrame(600, 400);
    const Rect rect{0, 0, 400, 600};
    TrellJPGEncoder encoder(&buffer, kFrameFormat, nullptr, settings);
    // 600 x 400 is cut into three columns by two rows, six tiles in all, the last being 88 x 144.
    const std::vector<Rect> tiles = tilesOf(encoder, rect);
    std::vector<Encoder::TilePayload> payloads;
    ASSERT_TRUE(encoder.encodeTileSet(tiles, &frame, payloads));
    ASSERT_EQ(payloads.size(), tiles.size());
    int64_t covered = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(describe(tiles[i]));
        EXPECT_EQ(payloads[i].encoding, 21);
        EXPECT_TRUE(isWholeJfif(payloads[i].bytes));
        const DecodedJpeg jpeg = decodeJpeg(payloads[i].bytes.data(), payloads[i].bytes.size());
        EXPECT_GT(jpegPsnr(jpeg, frame, tiles[i]), 36.0);
        covered += tiles[i].area();
        // Comparing with the earlier tiles only is enough to meet every pair once. Disjoint tiles
        // inside the rectangle whose areas also add up to its 240,000 pixels can leave no gap.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(tiles[i].intersects(tiles[j]));
    }
    EXPECT_EQ(covered, rect.area());
    // encodeTileSet hands its JPEGs back through payloads, so nothing may have reached the buffer
    // by now.
    EXPECT_TRUE(buffer.take().empty());
}

TEST_F(TrellJPGEncoderTest, ParallelAndSerialTileSetsAreTheSameBytes)
{
    const Image frame = photoAndFlatFrame(700, 520);
    TrellJPGEncoder parallel(&buffer, kFrameFormat, nullptr, settings);
    TrellJPGEncoder serial(&buffer, kFrameFormat, nullptr, settings);
    serial.setParallel(false);
    const std::vector<Rect> tiles = tilesOf(parallel, {0, 0, 520, 700});
    std::vector<Encoder::TilePayload> fromPool;
    std::vector<Encoder::TilePayload> fromOneThread;
    // The second round reuses both encoders and both payload vectors, so leftovers from the first
    // round that changed the output of one of them would show up here.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(parallel.encodeTileSet(tiles, &frame, fromPool));
        ASSERT_TRUE(serial.encodeTileSet(tiles, &frame, fromOneThread));
        ASSERT_EQ(fromPool.size(), fromOneThread.size());
        for (size_t i = 0; i < fromPool.size(); ++i)
            EXPECT_EQ(fromPool[i].bytes, fromOneThread[i].bytes) << "tile " << i;
    }
}

TEST_F(TrellJPGEncoderTest, EachTileIsCodedAsItsColoursCallFor)
{
    struct Case
    {
        const char* name;
        Image frame;
        Rect tile;
        int firstQuantiser; // libjpeg's luminance table at the quality chosen
        int lumaH;
    };
    // The first entry of libjpeg's standard luminance table is 16. Quality 75 scales it by 50%,
    // (16 x 50 + 50) / 100 = 8; quality 95 by 10%, giving 2; quality 100 by 0%, which is raised to
    // the minimum of 1. A horizontal luma factor of 2 means halved chroma width, 1 means full
    // chroma. The small tile is noise too, yet gets quality 100, so its size outweighs its
    // content.
    const Case kCases[] = {
        {"noise: quality 75, 4:2:2", noiseFrame(256, 256), {0, 0, 256, 256}, 8, 2},
        {"flat: quality 95, 4:4:4", flatFrame(256, 256, 0x336699), {0, 0, 256, 256}, 2, 1},
        {"small: quality 100, 4:4:4", noiseFrame(60, 60), {0, 0, 60, 60}, 1, 1},
    };
    TrellJPGEncoder encoder(&buffer, kFrameFormat, nullptr, settings);
    std::vector<Encoder::TilePayload> payloads;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(encoder.encodeTileSet({c.tile}, &c.frame, payloads));
        const DecodedJpeg jpeg = decodeJpeg(payloads[0].bytes.data(), payloads[0].bytes.size());
        EXPECT_EQ(jpeg.firstQuantiser, c.firstQuantiser);
        EXPECT_EQ(jpeg.lumaH, c.lumaH);
    }
}

TEST_F(TrellJPGEncoderTest, GreyModeCodesGreyJpegsOnlyUnderTheProductProtocol)
{
    const Image frame = photoFrame(256, 128);
    const Rect tile{0, 0, 128, 256};
    settings.grayMode = true;
    settings.grayRed = settings.grayGreen = settings.grayBlue = true;
    std::vector<Encoder::TilePayload> payloads;
    // The same grey settings are run under both protocols, so the component count can differ only
    // because of the constructor's last argument. Plain RFB still gets three components, though at
    // the same quality.
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        TrellJPGEncoder encoder(&buffer, kFrameFormat, nullptr, settings, product);
        ASSERT_TRUE(encoder.encodeTileSet({tile}, &frame, payloads));
        const DecodedJpeg jpeg = decodeJpeg(payloads[0].bytes.data(), payloads[0].bytes.size());
        EXPECT_EQ(jpeg.components, product ? 1 : 3);
        EXPECT_EQ(jpeg.firstQuantiser, 2); // quality 95
    }
}

TEST_F(TrellJPGEncoderTest, OnlyGreyModeOverAllThreeChannelsTakesColourTilesForGrey)
{
    struct Case
    {
        const char* name;
        bool grayMode;
        bool blue; // red and green are on with grey mode
        int firstQuantiser;
        int lumaH;
    };
    // The tile is the same noise each time, which colour analysis codes at quality 75 with halved
    // chroma. Only the first case escapes that, so both the mode and all three channel flags are
    // needed; dropping blue alone brings the colour result back.
    constexpr Case kCases[] = {
        {"grey mode: quality 95, 4:4:4", true, true, 2, 1},
        {"grey mode without blue: as the colours call for", true, false, 8, 2},
        {"colour: as the colours call for", false, false, 8, 2},
    };
    const Image noise = noiseFrame(256, 256);
    std::vector<Encoder::TilePayload> payloads;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        settings.grayMode = c.grayMode;
        settings.grayRed = settings.grayGreen = c.grayMode;
        settings.grayBlue = c.blue;
        TrellJPGEncoder encoder(&buffer, kFrameFormat, nullptr, settings);
        ASSERT_TRUE(encoder.encodeTileSet({{0, 0, 256, 256}}, &noise, payloads));
        const DecodedJpeg jpeg = decodeJpeg(payloads[0].bytes.data(), payloads[0].bytes.size());
        EXPECT_EQ(jpeg.firstQuantiser, c.firstQuantiser);
        EXPECT_EQ(jpeg.lumaH, c.lumaH);
    }
}

TEST_F(TrellJPGEncoderTest, EncodeWritesEveryTileAfterItsLengthUnderTheProductProtocol)
{
    const Image frame = photoAndFlatFrame(300, 260);
    const Rect rect{0, 0, 260, 300};
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        // The product run uses a little-endian link, matching the order in which the length bytes
        // are put together below.
        RecordingBuffer link(product ? ILink::LittleEndian : ILink::BigEndian);
        TrellJPGEncoder encoder(&link, kFrameFormat, nullptr, settings, product);
        EXPECT_TRUE(encoder.usesTileSet());
        ASSERT_TRUE(encoder.encode(rect, &frame));
        const std::vector<uint8_t> bytes = link.take();
        size_t at = 0;
        // splitRect yields the tiles in the order encode wrote them, so each JPEG can be matched
        // with its own area. Here 260 rows by 300 columns exceed 65,536 pixels and give four
        // tiles.
        for (const Rect& tile : tilesOf(encoder, rect)) {
            SCOPED_TRACE(describe(tile));
            size_t length = 0;
            if (product) {
                ASSERT_LE(at + 4, bytes.size());
                length = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8
                       | size_t(bytes[at + 2]) << 16 | size_t(bytes[at + 3]) << 24;
                at += 4;
            } else {
                // Without a length prefix, the end has to be found by searching for the closing
                // marker FF D9. Entropy-coded data cannot imitate it, because JPEG puts a zero
                // after each FF data byte there.
                while (at + length + 1 < bytes.size()
                       && !(bytes[at + length] == 0xFF && bytes[at + length + 1] == 0xD9))
                    ++length;
                // Takes in the marker itself. If the search ran out of bytes, this pushes the end
                // one past the buffer and the bounds check below fails instead of the decoder
                // reading on.
                length += 2;
            }
            ASSERT_LE(at + length, bytes.size());
            const DecodedJpeg jpeg = decodeJpeg(bytes.data() + at, length);
            EXPECT_GT(jpegPsnr(jpeg, frame, tile), 36.0);
            at += length;
        }
        // Nothing may follow the last tile, and no tile may be missing.
        EXPECT_EQ(at, bytes.size());
    }
}

TEST_F(TrellJPGEncoderTest, DebugModeSendsMarkedTilesThroughEncode)
{
    settings.trellJpgDebug = true;
    const Image frame = flatFrame(300, 100, 0x808080);
    RecordingBuffer link(ILink::LittleEndian);
    TrellJPGEncoder encoder(&link, kFrameFormat, nullptr, settings, true);
    // In debug mode the encoder declines tile sets, so callers have to go through encode, the path
    // that draws the markers.
    EXPECT_FALSE(encoder.usesTileSet());
    ASSERT_TRUE(encoder.encode({0, 0, 100, 300}, &frame)); // 30,000 pixels: one tile
    const std::vector<uint8_t> bytes = link.take();
    ASSERT_GT(bytes.size(), 4u);
    const size_t length = size_t(bytes[0]) | size_t(bytes[1]) << 8 | size_t(bytes[2]) << 16
                        | size_t(bytes[3]) << 24;
    // One length and one JPEG account for all the bytes, which confirms that a single tile was
    // sent.
    ASSERT_EQ(length + 4, bytes.size());
    const DecodedJpeg jpeg = decodeJpeg(bytes.data() + 4, length);
    ASSERT_TRUE(jpeg.ok);
    // A flat grey tile is simple: its marker is black, on grey.
    const auto sample = [&](int x, int y) { return int(jpeg.samples[size_t(y * 300 + x) * 3]); };
    // Position 1,1 lies in the marker's corner square and 20,20 well outside it. The limits are
    // loose because JPEG is lossy.
    EXPECT_LT(sample(1, 1), 64);
    EXPECT_NEAR(sample(20, 20), 0x80, 8);
    // The explicit length of 4 matters: the pixel's fourth byte is zero and would otherwise end
    // the string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data()), 4),
              std::string("\x80\x80\x80\x00", 4))
        << "the frame itself is never marked";
}

TEST_F(TrellJPGEncoderTest, FailuresSayWhichTilesAndProduceNoPayloads)
{
    const Image noise = noiseFrame(512, 256);
    std::vector<Encoder::TilePayload> payloads;
    {
        SCOPED_TRACE("serial");
        TrellJPGEncoder encoder(&buffer, kFrameFormat, nullptr, settings);
        encoder.setParallel(false);
        // A reallocator that returns null makes the compressor run out of output space, so
        // compression fails on a valid frame.
        encoder.sessionCompressor().useReallocator([](void*, size_t) -> void* { return nullptr; });
        LogCapture console;
        // The rectangle gives two tiles, but only the first is reported: serial coding stops at
        // the first failure.
        EXPECT_FALSE(encoder.encodeTileSet(tilesOf(encoder, {0, 0, 256, 512}), &noise, payloads));
        EXPECT_EQ(console.errors(), "TrellJPG compression failed for tile 0,0 256x256\n");
        EXPECT_TRUE(payloads.empty());
    }
    {
        SCOPED_TRACE("parallel");
        // A grey client's tiles are coded from the frame as it is, so a tile past its edge
        // reaches the workers.
        TrellJPGEncoder encoder(&buffer, kRedOnly32, nullptr, settings);
        LogCapture console;
        // The second tile's right edge, 600, lies past the frame's 512 columns. The parallel path
        // logs one line with a count instead of naming a tile, and the payloads end up empty
        // although the first tile lies within the frame.
        EXPECT_FALSE(encoder.encodeTileSet({{0, 0, 256, 256}, {0, 256, 256, 600}}, &noise,
                                           payloads));
        EXPECT_EQ(console.errors(), "TrellJPG parallel compression failed for 2 tiles\n");
        EXPECT_TRUE(payloads.empty());
    }
    EXPECT_TRUE(buffer.take().empty());
}

TEST(ComplexityMarker, ShowsTheComplexityInACornerSquare)
{
    struct Case
    {
        float complexity;
        uint32_t core; // B, G, R, X as a little-endian word
    };
    // The values sit on both sides of the colour steps. 0.25 still gives white while 0.3 gives
    // full blue and green; 0.1 gives green, and 0.05 is already black like the border.
    constexpr Case kCases[] = {
        {0.3f, 0x0000FFFF}, {0.25f, 0x00FFFFFF}, {0.2f, 0x00FFFFFF},
        {0.1f, 0x0000FF00}, {0.05f, 0x00000000}, {0.0f, 0x00000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("complexity " + std::to_string(c.complexity));
        Image image = flatFrame(6, 6, 0x00777777);
        // The tile starts at 1,1, so the marker must be placed from the tile's corner and not the
        // image's. Its 4 x 4 square covers 1 to 4 and its 2 x 2 core 2 to 3, leaving row and
        // column 5 of the tile unpainted.
        drawComplexityMarker({1, 1, 6, 6}, &image, c.complexity);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, image.data() + size_t(y) * image.stride() + size_t(x) * 4, 4);
                const bool inSquare = x >= 1 && x < 5 && y >= 1 && y < 5;
                const bool inCore = x >= 2 && x < 4 && y >= 2 && y < 4;
                const uint32_t expected = inCore ? c.core : inSquare ? 0 : 0x00777777;
                EXPECT_EQ(pixel, expected) << "at " << x << "," << y;
            }
        }
    }
}

TEST(ComplexityMarker, KeepsToTheImageAndToPixelSizesItKnows)
{
    {
        SCOPED_TRACE("a square past the image's corner");
        Image image = flatFrame(3, 3, 0x00777777);
        // The square would reach 4,4, but the image ends at 2,2. That last pixel is the core's
        // first, so it must carry the colour while the rest is clipped.
        drawComplexityMarker({1, 1, 3, 3}, &image, 0.3f);
        uint32_t corner;
        std::memcpy(&corner, image.data() + 2 * image.stride() + 8, 4);
        EXPECT_EQ(corner, 0x0000FFFFu);
    }
    {
        SCOPED_TRACE("a tile under 2 pixels wide");
        Image image = flatFrame(4, 4, 0x00777777);
        const Image before = image;
        // This tile is 4 high and 1 wide; being too narrow for a marker, it must leave every pixel
        // as it was.
        drawComplexityMarker({0, 0, 4, 1}, &image, 0.3f);
        EXPECT_EQ(image.pixels, before.pixels);
    }
    {
        SCOPED_TRACE("16 bits: each channel at its maximum");
        Image image;
        image.allocate(4, 4, kRgb565);
        std::memset(image.data(), 0x55, image.byteCount());
        drawComplexityMarker({0, 0, 4, 4}, &image, 0.2f);
        const uint16_t* pixels = reinterpret_cast<const uint16_t*>(image.data());
        // Pixel 1,1 is the core, where 0.2 means white, so all 5, 6 and 5 channel bits are set.
        // Pixel 0 is the black border.
        EXPECT_EQ(pixels[1 * 4 + 1], 0xFFFF);
        EXPECT_EQ(pixels[0], 0);
    }
    {
        SCOPED_TRACE("bits outside a narrow format's channels are kept");
        // Maxima of 255 at shifts 0, 4 and 8 overlap and together cover only bits 0 to 15,
        // although the depth says 24.
        constexpr PixelFormat kNarrow{32, 24, 0, 1, 255, 255, 255, 0, 4, 8, {}};
        Image image;
        image.allocate(4, 4, kNarrow);
        std::memset(image.data(), 0xAB, image.byteCount());
        drawComplexityMarker({0, 0, 4, 4}, &image, 0.0f);
        uint32_t border;
        std::memcpy(&border, image.data(), 4);
        // Black clears the 16 bits that the channels cover; the upper half keeps its fill of
        // 0xABAB.
        EXPECT_EQ(border, 0xABAB0000u);
    }
}

} // namespace
} // namespace Vonari
