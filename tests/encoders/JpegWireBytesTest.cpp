/*
 * Encodes two fixed pictures with JPGEncoder and TrellJPGEncoder and compares the length and
 * CRC-32 of each payload with a pinned table. A case names a picture, a rectangle or several, a
 * client format and settings; pictureIn supplies the pixels, the encoder codes them and
 * wireBytesOf reduces the result to a comparable pair. The pictures are built on first use and
 * shared by the cases, while the converted photograph lives in a single image that the next
 * conversion overwrites.
 */
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/Color.h"
#include "encoders/JPGEncoder.h"
#include "encoders/TrellJPGEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ostream>
#include <vector>

// The JPEG encoders' bytes on fixed frames, pinned by length and CRC-32 as this libjpeg-turbo
// writes them: work on the encoders' speed must leave every byte a client reads as it was.
namespace Vonari::JpegWireBytesTest {
namespace {

// A payload's length and CRC-32, printed as a table row so that a deliberate change of the
// wire can be pinned again from the failure message.
struct WireBytes
{
    // The length is pinned beside the checksum, so a failure also shows whether the payload grew
    // or shrank.
    size_t size = 0;
    uint32_t crc = 0;

    friend bool operator==(const WireBytes&, const WireBytes&) = default;
};

// Calling crc32 with a null buffer yields zlib's starting value, and the second call runs the
// payload through it. An empty payload gives {0, 0}.
WireBytes wireBytesOf(const std::vector<uint8_t>& bytes)
{
    WireBytes pinned{bytes.size(), uint32_t(crc32(0L, Z_NULL, 0))};
    pinned.crc = uint32_t(crc32(pinned.crc, bytes.data(), uInt(bytes.size())));
    return pinned;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// WireBytes.
void PrintTo(const WireBytes& bytes, std::ostream* out)
{
    // Large enough for the longest row: 20 digits of size, 8 of checksum, 6 characters of
    // punctuation and prefix, and the terminator make 35.
    char text[48];
    std::snprintf(text, sizeof text, "{%zu, 0x%08X}", bytes.size, unsigned(bytes.crc));
    *out << text;
}

// Frames shared by the cases, made once.
const Image& desktop()
{
    static const Image image = busyFrame(700, 520);
    return image;
}

const Image& photograph()
{
    static const Image image = photoAndFlatFrame(700, 520);
    return image;
}

// The photograph in another frame format, as a colour effect hands the encoders their pixels.
const Image& photographIn(const PixelFormat& format)
{
    // Both objects outlive the call so that a reference can be returned, but each call refills the
    // image: a reference obtained earlier then shows the newer format.
    static Color color;
    static Image converted;
    // The translator has to be prepared for the pair of formats before it translates, and the
    // target must be allocated in the client's format.
    color.prepare(format, kFrameFormat);
    const Image& source = photograph();
    converted.allocate(source.width, source.height, format);
    color.translate({0, 0, source.height, source.width}, converted, source);
    return converted;
}

enum class Picture
{
    Desktop,
    Photograph,
};

// The picture in the client's format: the frame itself, or the photograph converted.
const Image& pictureIn(Picture picture, const PixelFormat& format)
{
    // The picture argument counts only for the frame format. A case in another format gets the
    // photograph whatever it names, so such cases should name Photograph.
    if (format != kFrameFormat)
        return photographIn(format);
    return picture == Picture::Desktop ? desktop() : photograph();
}

struct JpgCase
{
    const char* name;
    Picture picture;
    Rect rect;
    int32_t quality;
    EncoderSettings settings;
    // Used twice: the encoder is told this format, and the picture is converted to it beforehand.
    PixelFormat clientFormat;
    WireBytes expected;
    // Selects both the link's byte order and the encoder's own flag, which have to agree.
    bool productProtocol = false;
};

TEST(JpegWireBytesTest, JpgRectanglesKeepTheirBytes)
{
    // Rectangles are top, left, bottom, right. The three 24-bit cases share one pin, as do the two
    // 32-bit big-endian ones, because the client's byte order must not reach the stream. The
    // 16-bit case codes the same rectangle but differs, since 5 and 6 bits a channel have already
    // lost detail.
    const JpgCase kCases[] = {
        {"desktop whole, 4:2:2", Picture::Desktop, {0, 0, 520, 700}, 75, {}, kFrameFormat,
         {149772, 0x1174886B}},
        {"photograph inner, 4:2:0 at 42", Picture::Photograph, {7, 13, 391, 500}, 42,
         {.chroma420 = true}, kFrameFormat, {2359, 0x7BA909F9}},
        {"small, raised to 90 and 4:4:4", Picture::Desktop, {31, 17, 71, 67}, 50, {},
         kFrameFormat, {1701, 0x43F1D902}},
        {"above the chroma threshold, 4:4:4", Picture::Photograph, {0, 0, 256, 256}, 85,
         {.chromaThreshold = 80}, kFrameFormat, {5411, 0x1EDC48A5}},
        {"RGBX rows", Picture::Photograph, {3, 5, 203, 305}, 75, {}, kRgbx, {2227, 0x94C1F18B}},
        {"16-bit, converted to RGB", Picture::Photograph, {3, 5, 203, 305}, 75, {}, kRgb565,
         {3070, 0x6C0B0B39}},
        {"24-bit RGB", Picture::Photograph, {3, 5, 203, 305}, 75, {}, kRgb24, {2642, 0xB18D2005}},
        {"24-bit BGR", Picture::Photograph, {3, 5, 203, 305}, 75, {}, kBgr24, {2642, 0xB18D2005}},
        {"24-bit big-endian", Picture::Photograph, {3, 5, 203, 305}, 75, {}, kRgb24Big,
         {2642, 0xB18D2005}},
        {"RGBX big-endian", Picture::Photograph, {0, 0, 256, 256}, 60, {}, kRgbxBig,
         {1799, 0xEBCE95EF}},
        {"BGRX big-endian", Picture::Photograph, {0, 0, 256, 256}, 60, {}, kBgrxBig,
         {1799, 0xEBCE95EF}},
        {"grey, product protocol", Picture::Photograph, {0, 0, 300, 400}, 75, {.grayMode = true},
         kFrameFormat, {2535, 0x5E8B02DD}, true},
        {"product protocol length", Picture::Desktop, {100, 60, 400, 460}, 92,
         {.chromaThreshold = -1}, kFrameFormat, {103396, 0xBF2D9395}, true},
    };
    for (const JpgCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer buffer(c.productProtocol ? ILink::LittleEndian : ILink::BigEndian);
        JPGEncoder encoder(&buffer, c.clientFormat, nullptr, c.quality, c.settings,
                           c.productProtocol);
        // The converted picture is fetched within the call and encoded before the next case can
        // overwrite it.
        ASSERT_TRUE(encoder.encode(c.rect, &pictureIn(c.picture, c.clientFormat)));
        EXPECT_EQ(wireBytesOf(buffer.take()), c.expected);
    }
}

struct TrellCase
{
    const char* name;
    Picture picture;
    std::vector<Rect> rects; // each split as the session splits damage
    PixelFormat clientFormat;
    EncoderSettings settings;
    bool parallel;
    // Listed in the order splitRect produces the tiles. Two tiles may share a pin, as the third
    // and sixth of the photograph case do, when their payloads are the same.
    std::vector<WireBytes> expected; // one per tile
    bool productProtocol = false;
};

TEST(JpegWireBytesTest, TrellJpgTilesKeepTheirBytes)
{
    const TrellCase kCases[] = {
        {"desktop, nine tiles on the pool", Picture::Desktop, {{0, 0, 520, 700}},
         kFrameFormat, {.trellJpg = true}, true,
         {{25380, 0x8D9A6F63}, {25958, 0x6F636781}, {20226, 0x22E2FA0B}, {28364, 0x578A766B},
          {28233, 0xD0CFBE19}, {21288, 0xEEE47CB9}, {3623, 0xFCAE8833}, {3420, 0x0A8CC99B},
          {2741, 0x2F476DAA}}},
        {"photograph and flat, on the session thread", Picture::Photograph,
         {{0, 0, 520, 700}}, kFrameFormat, {.trellJpg = true}, false,
         {{2378, 0x9F0CB2DC}, {2009, 0x18D4D55D}, {863, 0x92916E34}, {2333, 0xBFF4C02F},
          {2122, 0x5FFB593D}, {863, 0x92916E34}, {2584, 0xA8D54753}, {1256, 0x76734D00},
          {305, 0xBDBB33BB}}},
        {"two small tiles, on the pool", Picture::Photograph,
         {{40, 10, 90, 70}, {300, 200, 340, 260}}, kFrameFormat, {.trellJpg = true}, true,
         {{4243, 0xCD80FC51}, {3187, 0x2A57AF5C}}},
        {"grey mode, product protocol", Picture::Photograph, {{0, 0, 300, 600}}, kFrameFormat,
         {.grayMode = true, .grayRed = true, .grayGreen = true, .grayBlue = true,
          .trellJpg = true},
         true,
         {{9950, 0xBE2F062D}, {4520, 0xA6854594}, {249, 0x0AD98FF1}, {2014, 0x746B162E},
          {1026, 0x7FCDC567}, {177, 0x95DCBCEA}},
         true},
        {"big-endian client", Picture::Photograph, {{0, 0, 300, 600}}, kRgbxBig,
         {.trellJpg = true}, true,
         {{2812, 0x097F9C40}, {2414, 0xBA710A2B}, {551, 0xA1D77D24}, {767, 0x759B3B05},
          {1822, 0x4E780BCB}, {337, 0xC79208FA}}},
    };
    for (const TrellCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer buffer;
        TrellJPGEncoder encoder(&buffer, c.clientFormat, nullptr, c.settings, c.productProtocol);
        encoder.setParallel(c.parallel);
        std::vector<Rect> tiles;
        // splitRect appends, so the tiles of several rectangles gather in one list: the case with
        // two small rectangles yields two tiles and has two pins.
        for (const Rect& rect : c.rects)
            encoder.splitRect(rect, tiles);
        // Always the frame format, even for the big-endian client: this encoder translates the
        // pixels itself, whereas JPGEncoder is handed them already converted.
        const Image& frame = pictureIn(c.picture, kFrameFormat);
        std::vector<Encoder::TilePayload> payloads;
        // Twice: the second batch runs on storage and compressors the first one left.
        for (int round = 0; round < 2; ++round) {
            // The payload list is passed in again still filled from the first round, so the
            // encoder has to replace its contents; appending would double the count and fail the
            // comparison.
            ASSERT_TRUE(encoder.encodeTileSet(tiles, &frame, payloads));
            std::vector<WireBytes> got;
            for (const Encoder::TilePayload& payload : payloads)
                got.push_back(wireBytesOf(payload.bytes));
            // Comparing whole vectors checks the number and order of the tiles as well as their
            // bytes.
            EXPECT_EQ(got, c.expected) << "round " << round;
        }
    }
}

} // namespace
} // namespace Vonari::JpegWireBytesTest
