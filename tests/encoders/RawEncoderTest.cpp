#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/Color.h"
#include "encoders/RawEncoder.h"
#include "links/StagingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vonari {
namespace {

// The payload a client expects for rect: its pixels in the client format, row after row.
std::vector<uint8_t> expectedPayload(const Image& frame, const Rect& rect,
                                     const PixelFormat& format)
{
    Color color;
    color.prepare(format, frame.format);
    const Image& image = color.translateImage(rect, frame);
    const size_t pixelBytes = size_t(image.bytesPerPixel());
    std::vector<uint8_t> payload;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row =
            image.data() + size_t(y) * image.stride() + size_t(rect.left) * pixelBytes;
        payload.insert(payload.end(), row, row + size_t(rect.width()) * pixelBytes);
    }
    return payload;
}

TEST(RawEncoderTest, WritesTheClientFormatPixelsInTheirOwnByteOrder)
{
    Image frame = flatFrame(16, 8, 0x00000000);
    setFramePixel(frame, 4, 2, 0x00FFFFFF);  // first pixel of the rectangle: white
    setFramePixel(frame, 13, 4, 0x00FF0000); // last pixel: pure red
    RecordingBuffer buffer;
    RawEncoder encoder(&buffer, kRgb565, nullptr);

    ASSERT_TRUE(encoder.encode(Rect{2, 4, 5, 14}, &frame));

    const std::vector<uint8_t> bytes = buffer.take();
    ASSERT_EQ(bytes.size(), 60u);
    // Pixels go out in the client format's own byte order (little-endian here).
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[58], 0x00);
    EXPECT_EQ(bytes[59], 0xF8);
}

// Converted rows go straight into the link's staging blocks; wherever the blocks' edges fall,
// the client gets the same bytes.
TEST(RawEncoderTest, PayloadIsTheRectanglesRowsWhereverTheStagingBlocksEnd)
{
    struct RawCase
    {
        const char* name;
        PixelFormat format;
        int32_t frameWidth;
        int32_t frameHeight;
        Rect rect;
    };
    const RawCase cases[] = {
        {"whole frame, rows straddling blocks", kRgb565, 1000, 130, Rect{0, 0, 130, 1000}},
        {"inner rectangle, three bytes a pixel", kRgb24, 700, 90, Rect{3, 5, 88, 650}},
        {"rows wider than a block", kRgb565, 60000, 3, Rect{0, 0, 3, 60000}},
        {"one pixel", kRgb222, 10, 10, Rect{4, 4, 5, 5}},
        {"the server's own format", kFrameFormat, 900, 40, Rect{1, 2, 39, 800}},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image frame = noiseFrame(c.frameWidth, c.frameHeight, 5);
        RecordingBuffer buffer(ILink::LittleEndian);
        RawEncoder encoder(&buffer, c.format, nullptr);
        // A rectangle header comes first, so the blocks do not start with the pixels.
        buffer.put(uint32_t{0x04030201});

        ASSERT_TRUE(encoder.encode(c.rect, &frame));

        std::vector<uint8_t> expected{1, 2, 3, 4};
        const std::vector<uint8_t> payload = expectedPayload(frame, c.rect, c.format);
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(buffer.take(), expected);
    }
}

// A link that has gone drops every byte; the encode still ends.
class GoneBuffer final : public StagingBuffer
{
public:
    GoneBuffer() : StagingBuffer(ILink::BigEndian) {}
    bool isOpen() const override { return false; }

protected:
    bool pushOn(const char*, int64_t) override { return false; }
};

TEST(RawEncoderTest, ALinkThatHasGoneTakesNothingAndTheEncodeEnds)
{
    GoneBuffer buffer;
    RawEncoder encoder(&buffer, kRgb565, nullptr);
    const Image frame = noiseFrame(1000, 130);
    EXPECT_TRUE(encoder.encode(Rect{0, 0, 130, 1000}, &frame));
    EXPECT_EQ(buffer.totalBytes(), 0);
}

TEST(RawEncoderTest, RectanglesAndFormatsItCannotSendWriteNothing)
{
    const Image frame = noiseFrame(40, 20);
    RecordingBuffer buffer;
    RawEncoder encoder(&buffer, kRgb565, nullptr);
    EXPECT_FALSE(encoder.encode(Rect{2, 2, 2, 10}, &frame)) << "empty";
    EXPECT_FALSE(encoder.encode(Rect{0, 0, 21, 40}, &frame)) << "outside the frame";
    EXPECT_FALSE(encoder.encode(Rect{0, 0, 20, 40}, nullptr)) << "no frame";

    constexpr PixelFormat kRedPastThePixel{16, 16, 0, 1, 31, 63, 31, 200, 5, 0, {}};
    RawEncoder unusable(&buffer, kRedPastThePixel, nullptr);
    EXPECT_FALSE(unusable.encode(Rect{0, 0, 20, 40}, &frame)) << "a format it cannot write";
    EXPECT_TRUE(buffer.take().empty());
}

} // namespace
} // namespace Vonari
