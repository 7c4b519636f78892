/*
 * Encodes parts of one synthetic photo with JPGEncoder and judges the result by decoding it again.
 * encodeOne sends a rectangle into a RecordingBuffer, takes the bytes out, skips the four-byte
 * length when the product protocol is on, and hands the stream to decodeJpeg. The tests then read
 * the quantiser, sampling factors, component count and signal-to-noise ratio to see which settings
 * the encoder chose. Others cover log lines, refused input, recovery after a failed compression,
 * and quality changes made through EncoderSet.
 */
#include "support/FreshProcess.h"
#include "support/JpegDecoder.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "base/Clock.h"
#include "encoders/EncoderSet.h"
#include "encoders/JPGEncoder.h"
#include "encoders/JpegPixels.h"
#include "encoders/PixelAccess.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// Green and blue have a maximum of 0, so red is the only channel that carries anything. In the
// 16-bit form it sits at bits 4 to 11 and straddles both bytes of the pixel.
constexpr PixelFormat kRedOnly32{32, 8, 0, 1, 255, 0, 0, 16, 0, 0, {}};
constexpr PixelFormat kRedOnly16{16, 8, 0, 1, 255, 0, 0, 4, 0, 0, {}};

const Image& photo()
{
    // Drawn on the first call and shared by the tests after that, so it has to stay const.
    static const Image image = photoFrame(160, 128);
    return image;
}

// Rect is ordered top, left, bottom, right, so height goes in before width.
Rect rectOf(int32_t width, int32_t height)
{
    return {0, 0, height, width};
}

// What one rectangle's payload decodes to, with the bytes around the stream.
struct Payload
{
    std::vector<uint8_t> bytes;
    DecodedJpeg jpeg;
};

// product: the encoder's settings name the product's own protocol, so the length comes first.
Payload encodeOne(JPGEncoder& encoder, RecordingBuffer& buffer, const Rect& rect,
                  const Image& frame, bool product = false)
{
    Payload payload;
    EXPECT_TRUE(encoder.encode(rect, &frame));
    payload.bytes = buffer.take();
    const size_t start = product ? 4 : 0;
    // An encode that wrote nothing, or no more than the length, leaves jpeg as
    // default-constructed. The check also keeps the subtraction from wrapping around.
    if (payload.bytes.size() > start)
        payload.jpeg = decodeJpeg(payload.bytes.data() + start, payload.bytes.size() - start);
    return payload;
}

// The photo in another pixel format: each channel scaled to its maximum.
Image photoIn(const PixelFormat& format)
{
    const Image& source = photo();
    Image image;
    image.allocate(source.width, source.height, format);
    withPixelLayout(format, [&](auto layout) {
        uint8_t* out = image.data();
        // Both images are walked as flat arrays, four bytes in and kBytes out, which relies on
        // rows that follow one another without padding.
        for (size_t i = 0; i < source.byteCount(); i += 4, out += layout.kBytes) {
            const uint8_t* p = source.data() + i;
            const auto field = [](uint32_t level, uint16_t maximum, uint8_t shift) {
                // Multiplying before dividing keeps the precision, and the division rounds down:
                // level 200 with maximum 31 gives 6200 / 255 = 24. A maximum of 0 gives 0, which
                // is how the red-only formats lose green and blue.
                return (level * maximum / 255) << shift;
            };
            layout.write(out, field(p[2], format.redMax, format.redShift)
                                  | field(p[1], format.greenMax, format.greenShift)
                                  | field(p[0], format.blueMax, format.blueShift));
        }
    });
    return image;
}

TEST(JPGEncoderTest, SmallRectanglesAreCodedAtNinetyOrMore)
{
    struct Case
    {
        int32_t width;
        int32_t height;
        int32_t quality;
        int firstQuantiser; // libjpeg's luminance table at the quality used
    };
    // The quantiser reveals the quality used. libjpeg scales its first luminance entry, 16, by 200
    // - 2 x quality percent and rounds: 3 at quality 90, 8 at 75 and 2 at 95. Under 4,096 pixels
    // the quality is raised to at least 90, so 64 x 63 at 75 gives 3 while 64 x 64 gives 8; a
    // higher request such as 95 is kept.
    constexpr Case kCases[] = {
        {64, 63, 75, 3}, // 4,032 pixels: quality 90
        {64, 64, 75, 8},
        {64, 63, 95, 2},
        {64, 64, 95, 2},
        {1, 1, 10, 3},
    };
    RecordingBuffer buffer;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at "
                     + std::to_string(c.quality));
        JPGEncoder encoder(&buffer, kFrameFormat, nullptr, c.quality, EncoderSettings{});
        const Payload payload = encodeOne(encoder, buffer, rectOf(c.width, c.height), photo());
        EXPECT_EQ(payload.jpeg.firstQuantiser, c.firstQuantiser);
    }
}

TEST(JPGEncoderTest, ChromaIsSubsampledByTheRule)
{
    struct Case
    {
        const char* name;
        int32_t side;
        int32_t quality;
        int32_t threshold; // -1: no -s
        bool chroma420;
        bool grayMode;
        int lumaH;
        int lumaV;
    };
    // Luma factors of 1 and 1 mean full chroma, 2 and 1 mean 4:2:2, and 2 and 2 mean 4:2:0. A
    // threshold of 0 subsamples at any quality tried here, and a positive one only below it: with
    // 80, quality 75 is subsampled and 80 is not. Rectangles under 4,096 pixels, such as 60 x 60,
    // and grey mode keep full chroma whatever the threshold says.
    constexpr Case kCases[] = {
        {"no -s keeps chroma", 128, 75, -1, false, false, 1, 1},
        {"-s subsamples 4:2:2", 128, 75, 0, false, false, 2, 1},
        {"-s ! subsamples 4:2:0", 128, 75, 0, true, false, 2, 2},
        {"below the threshold", 128, 75, 80, false, false, 2, 1},
        {"at the threshold", 128, 80, 80, false, false, 1, 1},
        {"above the threshold", 128, 85, 80, false, false, 1, 1},
        {"4:2:0 below the threshold", 128, 75, 80, true, false, 2, 2},
        {"60x60 is small", 60, 75, 0, false, false, 1, 1},
        {"64x64 is not", 64, 75, 0, false, false, 2, 1},
        {"grey mode keeps chroma", 128, 75, 0, true, true, 1, 1},
    };
    RecordingBuffer buffer;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const EncoderSettings settings{
            .grayMode = c.grayMode,
            .grayRed = c.grayMode, // red alone: the output stays in colour
            .chromaThreshold = c.threshold,
            .chroma420 = c.chroma420,
        };
        JPGEncoder encoder(&buffer, kFrameFormat, nullptr, c.quality, settings);
        const Payload payload = encodeOne(encoder, buffer, rectOf(c.side, c.side), photo());
        EXPECT_EQ(payload.jpeg.components, 3);
        EXPECT_EQ(payload.jpeg.lumaH, c.lumaH);
        EXPECT_EQ(payload.jpeg.lumaV, c.lumaV);
    }
}

TEST(JPGEncoderTest, ThePayloadIsOneJfifAfterALengthOnlyUnderTheProductProtocol)
{
    // Rows 10 to 110 and columns 20 to 150, so 130 x 100 pixels away from the origin; reading from
    // the wrong corner would show in the comparison with the photo.
    const Rect rect{10, 20, 110, 150};
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        RecordingBuffer buffer(product ? ILink::LittleEndian : ILink::BigEndian);
        JPGEncoder encoder(&buffer, kFrameFormat, nullptr, 75, EncoderSettings{}, product);
        const Payload payload = encodeOne(encoder, buffer, rect, photo(), product);
        const size_t start = product ? 4 : 0;
        // Guards the indexing below, which reads the length, the two start bytes and the two end
        // bytes.
        ASSERT_GT(payload.bytes.size(), start + 4);
        if (product) {
            const uint32_t length = uint32_t(payload.bytes[0]) | uint32_t(payload.bytes[1]) << 8
                                  | uint32_t(payload.bytes[2]) << 16
                                  | uint32_t(payload.bytes[3]) << 24;
            // The length counts the JPEG stream alone, without its own four bytes.
            EXPECT_EQ(length, payload.bytes.size() - 4);
        }
        // FF D8 opens a JPEG stream and FF D9 closes it, so nothing may stand between the length
        // and the stream or after its end.
        EXPECT_EQ(payload.bytes[start], 0xFF);
        EXPECT_EQ(payload.bytes[start + 1], 0xD8);
        EXPECT_EQ(payload.bytes[payload.bytes.size() - 2], 0xFF);
        EXPECT_EQ(payload.bytes.back(), 0xD9);
        EXPECT_EQ(payload.jpeg.width, rect.width());
        EXPECT_EQ(payload.jpeg.height, rect.height());
        EXPECT_GT(jpegPsnr(payload.jpeg, photo(), rect), 38.0);
    }
}

TEST(JPGEncoderTest, GreyOutputIsOneComponentOnlyUnderTheProductProtocol)
{
    struct Case
    {
        const char* name;
        PixelFormat client;
        bool grayMode;
        bool red, green, blue;
        bool product;
        int components;
    };
    // One component needs both the product protocol and output that is grey throughout: a client
    // format with a single channel, or grey mode with all of its letters or none. Grey mode with
    // red alone stays in colour, and plain RFB gets three components even for a grey client.
    const Case kCases[] = {
        {"grey client", kRedOnly32, false, false, false, false, true, 1},
        {"grey client, plain RFB", kRedOnly32, false, false, false, false, false, 3},
        {"-g", kFrameFormat, true, true, true, true, true, 1},
        {"-g with no letters", kFrameFormat, true, false, false, false, true, 1},
        {"-g r", kFrameFormat, true, true, false, false, true, 3},
        {"colour client", kFrameFormat, false, false, false, false, true, 3},
    };
    const Rect rect = rectOf(96, 80);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const EncoderSettings settings{
            .grayMode = c.grayMode,
            .grayRed = c.red,
            .grayGreen = c.green,
            .grayBlue = c.blue,
        };
        RecordingBuffer buffer(c.product ? ILink::LittleEndian : ILink::BigEndian);
        JPGEncoder encoder(&buffer, c.client, nullptr, 75, settings, c.product);
        const Payload payload = encodeOne(encoder, buffer, rect, photo(), c.product);
        EXPECT_EQ(payload.jpeg.components, c.components);
        EXPECT_GT(jpegPsnr(payload.jpeg, photo(), rect), 38.0);
    }
}

TEST(JPGEncoderTest, OtherFormatsAreConvertedInTheirOwnByteOrder)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        double floor; // the format's own quantisation costs some
    };
    const Case kCases[] = {
        {"565", kRgb565, 30.0},
        {"565 big-endian", kRgb565Big, 30.0},
        {"555 big-endian", kRgb555Big, 29.0},
        {"24-bit", kRgb24, 38.0},
        {"24-bit BGR", kBgr24, 38.0},
        {"32-bit big-endian", kBgrxBig, 38.0},
        {"RGBX big-endian", kRgbxBig, 38.0},
        // Whole-byte channels in an order libjpeg cannot read itself.
        {"32-bit GXBR", {32, 24, 0, 1, 255, 255, 255, 24, 0, 16, {}}, 38.0},
    };
    const Rect rect = rectOf(96, 80);
    RecordingBuffer buffer;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The frame is stored in the same format the client asks for, so the encoder has to unpack
        // these fields itself, in the byte order the format names.
        const Image frame = photoIn(c.format);
        JPGEncoder encoder(&buffer, c.format, nullptr, 90, EncoderSettings{});
        LogCapture console;
        const Payload payload = encodeOne(encoder, buffer, rect, frame);
        EXPECT_EQ(payload.jpeg.components, 3);
        EXPECT_EQ(payload.jpeg.lumaH, 1);
        EXPECT_GT(jpegPsnr(payload.jpeg, photo(), rect), c.floor);
    }
}

TEST(JPGEncoderTest, ARedOnlyFormatIsGreyInBothForms)
{
    const Rect rect = rectOf(64, 64);
    const Image frame = photoIn(kRedOnly16);
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        RecordingBuffer buffer(product ? ILink::LittleEndian : ILink::BigEndian);
        JPGEncoder encoder(&buffer, kRedOnly16, nullptr, 95, EncoderSettings{}, product);
        LogCapture console;
        const Payload payload = encodeOne(encoder, buffer, rect, frame, product);
        ASSERT_TRUE(payload.jpeg.ok);
        // In three components the grey level is repeated, so red, green and blue must each match
        // the photo's red.
        EXPECT_EQ(payload.jpeg.components, product ? 1 : 3);
        // Every decoded sample sits near the red level of its pixel.
        const DecodedJpeg& jpeg = payload.jpeg;
        for (int32_t y = 0; y < rect.height(); ++y) {
            for (int32_t x = 0; x < rect.width(); ++x) {
                // The photo keeps blue, green, red and a spare byte per pixel, hence the offset of
                // 2.
                const uint8_t red = photo().data()[size_t(y) * photo().stride() + size_t(x) * 4 + 2];
                for (int c = 0; c < jpeg.components; ++c) {
                    // Samples are interleaved in rows without padding: at width 64 with three
                    // components, component 1 of pixel (2, 1) is at (64 + 2) x 3 + 1 = 199.
                    const size_t index = (size_t(y) * size_t(jpeg.width) + size_t(x))
                                       * size_t(jpeg.components) + size_t(c);
                    ASSERT_NEAR(jpeg.samples[index], red, 12) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(JPGEncoderTest, TheNoFastPathLineIsPrintedOncePerProcessPerEngine)
{
    // The record of what was already printed lasts as long as the process, so an encode in another
    // test could have used up the line before this one looks for it.
    runInFreshProcess([] {
        RecordingBuffer buffer;
        const Image big565 = photoIn(kRgb565Big);
        JPGEncoder colour(&buffer, kRgb565Big, nullptr, 75, EncoderSettings{});
        JPGEncoder grey(&buffer, kRgb565Big, nullptr, 75, EncoderSettings{.grayMode = true},
                        true);
        LogCapture console;
        EXPECT_TRUE(colour.encode(rectOf(32, 32), &big565));
        EXPECT_TRUE(grey.encode(rectOf(32, 32), &big565));
        EXPECT_TRUE(colour.encode(rectOf(32, 32), &big565));
        warnNoFastPath(JpegEngine::Trell, "trell grey", kRgb24);
        warnNoFastPath(JpegEngine::Trell, "trell rgb", kRgb24);
        // Five chances to warn leave two lines. The grey encoder stays silent because the colour
        // one already spoke for the same engine, and the second Trell call stays silent although
        // its label differs.
        EXPECT_EQ(console.errors(),
                  "[enc] jpg rgb: no fast path for this frame - 16bpp max(31,63,31) "
                  "shift(11,5,0) big-endian\n"
                  "[enc] trell grey: no fast path for this frame - 24bpp max(255,255,255) "
                  "shift(0,8,16)\n");
    });
}

TEST(JPGEncoderTest, AFailedCompressionWritesNothingAndTheNextOneWorks)
{
    RecordingBuffer buffer(ILink::LittleEndian);
    JPGEncoder encoder(&buffer, kFrameFormat, nullptr, 75, EncoderSettings{}, true);
    const Rect rect{4, 3, 84, 103};
    // A reallocator that always answers null makes the compressor run out of memory for its
    // output.
    encoder.jpegCompressor().useReallocator([](void*, size_t) -> void* { return nullptr; });
    LogCapture console;
    EXPECT_FALSE(encoder.encode(rect, &photo()));
    // The line gives left, top and then size, whereas the Rect starts with top: {4, 3, 84, 103}
    // reads as 3,4 and 100x80.
    EXPECT_EQ(console.errors(), "JPEG compression failed for rectangle 3,4 100x80\n");
    // Not even the length may have been written, since a client would then wait for a stream that
    // never comes.
    EXPECT_TRUE(buffer.take().empty());

    // The same encoder is used again, so the failure must not leave it in a state that spoils the
    // next rectangle.
    encoder.jpegCompressor().useReallocator(&std::realloc);
    const Payload payload = encodeOne(encoder, buffer, rect, photo(), true);
    EXPECT_GT(jpegPsnr(payload.jpeg, photo(), rect), 38.0);
}

TEST(JPGEncoderTest, RefusesWhatItCannotCodeWithoutALine)
{
    const Image eightBit = [] {
        Image image;
        image.allocate(16, 16, kRgb332);
        return image;
    }();
    struct Case
    {
        const char* name;
        Rect rect;
        const Image* frame;
    };
    // The photo is 160 x 128. The first rectangle has no rows, the second passes both far edges
    // and the third starts one row above the frame. In the last case the frame's own format is the
    // obstacle, as the client's is still 32 bits.
    const Case kCases[] = {
        {"empty rectangle", {5, 5, 5, 20}, &photo()},
        {"reaching past the frame", {100, 100, 200, 200}, &photo()},
        {"starting before the frame", {-1, 0, 10, 10}, &photo()},
        {"no frame", rectOf(8, 8), nullptr},
        {"8 bits per pixel", rectOf(8, 8), &eightBit},
    };
    RecordingBuffer buffer;
    JPGEncoder encoder(&buffer, kFrameFormat, nullptr, 75, EncoderSettings{});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture console;
        EXPECT_FALSE(encoder.encode(c.rect, c.frame));
        // Refusal is silent, unlike a failed compression: the caller learns of it only from the
        // return value, and the buffer stays empty.
        EXPECT_EQ(console.errors(), "");
        EXPECT_TRUE(buffer.take().empty());
    }
}

TEST(JPGEncoderTest, TheEncoderSetBuildsItAtItsQualityAndPassesChangesOn)
{
    RecordingBuffer buffer;
    EncoderSet set(&buffer, kFrameFormat, EncoderSettings{}, Clock::steady());
    // Set before select builds the encoder, so the first quantiser, 16, shows that quality 50 was
    // handed over at construction.
    set.setJpegQuality(50);
    Encoder* encoder = set.select(JPGEncoder::kEncoding);
    ASSERT_EQ(encoder->encodingType(), JPGEncoder::kEncoding);
    const auto quantiser = [&] {
        // 64 x 64 is the smallest square that is not raised to quality 90; a smaller one would
        // give 3 both times and hide the change.
        EXPECT_TRUE(encoder->encode(rectOf(64, 64), &photo()));
        const std::vector<uint8_t> bytes = buffer.take();
        return decodeJpeg(bytes.data(), bytes.size()).firstQuantiser;
    };
    EXPECT_EQ(quantiser(), 16);
    // Reaches the encoder that is already selected: the same pointer encodes at quality 90 without
    // a second select.
    set.setJpegQuality(90);
    EXPECT_EQ(quantiser(), 3);
}

} // namespace
} // namespace Vonari
