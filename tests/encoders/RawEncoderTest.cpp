#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/RawEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vonari {
namespace {

TEST(RawEncoderTest, WritesOneBlockPerRowFromTheClientFormatPixels)
{
    Image frame = flatFrame(16, 8, 0x00000000);
    setFramePixel(frame, 4, 2, 0x00FFFFFF);  // first pixel of the rectangle: white
    setFramePixel(frame, 13, 4, 0x00FF0000); // last pixel: pure red
    RecordingBuffer buffer;
    RawEncoder encoder(&buffer, kRgb565, nullptr);

    ASSERT_TRUE(encoder.encode(Rect{2, 4, 5, 14}, &frame));

    EXPECT_EQ(buffer.rawWrites, (std::vector<int>{20, 20, 20}));
    const std::vector<uint8_t> bytes = buffer.take();
    ASSERT_EQ(bytes.size(), 60u);
    // Pixels go out in the client format's own byte order (little-endian here).
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[58], 0x00);
    EXPECT_EQ(bytes[59], 0xF8);
}

} // namespace
} // namespace Vonari
