#include "support/JpegDecoder.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/Color.h"
#include "encoders/JPGEncoder.h"
#include "encoders/TrellJPGEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Red, green and blue as a client of each whole-byte format sees them after JPEG: the frame goes
// through the translator into the client's format and from there into the JPEG coders, so a
// coder that reads the client's bytes in another order than the translator wrote them shows
// red as blue.
namespace Vonari::jpeg_client_colours {
namespace {

constexpr int32_t kBandWidth = 32;
constexpr int32_t kHeight = 32;
constexpr Rect kPicture{0, 0, kHeight, 3 * kBandWidth};

struct Band
{
    const char* name;
    uint32_t bgrx;
    std::array<int, 3> rgb;
};

constexpr Band kBands[] = {
    {"red", 0x00F01008, {0xF0, 0x10, 0x08}},
    {"green", 0x0010E020, {0x10, 0xE0, 0x20}},
    {"blue", 0x00180CD8, {0x18, 0x0C, 0xD8}},
};

Image bandsFrame()
{
    Image frame = flatFrame(kPicture.width(), kHeight, 0);
    for (int32_t x = 0; x < frame.width; ++x) {
        for (int32_t y = 0; y < kHeight; ++y)
            setFramePixel(frame, x, y, kBands[x / kBandWidth].bgrx);
    }
    return frame;
}

constexpr NamedClientFormat kClients[] = {
    {"24-bit RGB", kRgb24},
    {"24-bit RGB big-endian", kRgb24Big},
    {"24-bit BGR", kBgr24},
    {"24-bit BGR big-endian", {24, 24, 1, 1, 255, 255, 255, 16, 8, 0, {}}},
    {"32-bit RGBX big-endian", kRgbxBig},
    {"32-bit BGRX big-endian", kBgrxBig},
};

// Each band's middle pixel as decoded, against the colour the frame holds there; JPEG at the
// qualities used here keeps a flat band within a few levels.
void expectBands(const DecodedJpeg& jpeg)
{
    ASSERT_TRUE(jpeg.ok);
    ASSERT_EQ(jpeg.components, 3);
    ASSERT_EQ(jpeg.width, kPicture.width());
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(kBands[b].name);
        const size_t pixel = size_t(kHeight / 2) * size_t(jpeg.width) + size_t(b * kBandWidth)
                           + size_t(kBandWidth / 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int(jpeg.samples[pixel * 3 + size_t(c)]) - kBands[b].rgb[size_t(c)]),
                      6)
                << "channel " << "RGB"[c];
    }
}

// The one length-prefixed stream of a payload written under the product protocol.
DecodedJpeg decodePayload(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 4)
        return {};
    const size_t length = size_t(bytes[0]) | size_t(bytes[1]) << 8 | size_t(bytes[2]) << 16
                        | size_t(bytes[3]) << 24;
    if (bytes.size() != length + 4)
        return {};
    return decodeJpeg(bytes.data() + 4, length);
}

TEST(JpegClientColoursTest, JpgShowsTheTranslatorsColoursInEveryWholeByteFormat)
{
    const Image frame = bandsFrame();
    LogCapture console; // the 24-bit formats' once-per-process line
    for (const NamedClientFormat& c : kClients) {
        SCOPED_TRACE(c.name);
        // As under a colour effect: the encoder is handed the frame in the client's format.
        Color translator;
        translator.prepare(c.format, kFrameFormat);
        Image clientImage;
        clientImage.allocate(frame.width, frame.height, c.format);
        translator.translate(kPicture, clientImage, frame);
        RecordingBuffer link(ILink::LittleEndian);
        JPGEncoder encoder(&link, c.format, nullptr, 90, EncoderSettings{}, true);
        ASSERT_TRUE(encoder.encode(kPicture, &clientImage));
        expectBands(decodePayload(link.take()));
    }
}

TEST(JpegClientColoursTest, TrellJpgShowsTheTranslatorsColoursInEveryWholeByteFormat)
{
    const Image frame = bandsFrame();
    const EncoderSettings settings{.trellJpg = true};
    LogCapture console; // the 24-bit formats' once-per-process line
    for (const NamedClientFormat& c : kClients) {
        SCOPED_TRACE(c.name);
        RecordingBuffer link(ILink::LittleEndian);
        // The encoder translates the frame itself.
        TrellJPGEncoder encoder(&link, c.format, nullptr, settings, true);
        ASSERT_TRUE(encoder.encode(kPicture, &frame));
        expectBands(decodePayload(link.take()));
    }
}

} // namespace
} // namespace Vonari::jpeg_client_colours
