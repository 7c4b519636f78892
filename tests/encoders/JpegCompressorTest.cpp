/*
 * Puts synthetic frames through a JpegCompressor and judges the stream in two ways: by decoding it
 * and measuring it against the source, or by comparing it byte for byte with another coding of the
 * same pixels. A decoding check goes from a compress call to decodeLast, which reads whatever the
 * compressor holds at that moment, so nothing may be compressed in between. Cases in a loop share
 * one compressor, except in the failed-allocation test, so settings and memory carried over from
 * the case before are under test too. Buffer behaviour is checked through the capacity, a
 * replaceable reallocator and an allocation count.
 */
#include "support/AllocationCount.h"
#include "support/JpegDecoder.h"
#include "support/LibjpegCoder.h"
#include "support/SyntheticFrames.h"

#include "encoders/JpegCompressor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// A multiple of 16, so a frame of this side divides into whole blocks at 4:4:4, 4:2:2 and 4:2:0
// and no padded edge enters the measurements.
constexpr int32_t kJpegSide = 128;

// Reads the compressor's buffer in place, so it has to run before the next compression replaces
// the stream.
DecodedJpeg decodeLast(const JpegCompressor& compressor)
{
    return decodeJpeg(compressor.data(), compressor.size());
}

// Hands the frame over as BGRX at its own stride. With both flags left out the picture is coded
// 4:4:4.
bool compressFrame(JpegCompressor& compressor, const Image& frame, bool subsample = false,
                   bool vertical = false)
{
    return compressor.compress32(frame.data(), frame.width, frame.height,
                                 int32_t(frame.stride()), true, subsample, vertical);
}

// The frame's pixels with red and blue swapped: bytes R, G, B, X.
std::vector<uint8_t> rgbxOf(const Image& frame)
{
    std::vector<uint8_t> bytes(frame.data(), frame.data() + frame.byteCount());
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

// Acts as realloc does when memory runs out: it returns null and leaves the old block allocated,
// so a compressor that already held one still owns it.
void* refuse(void*, size_t)
{
    return nullptr;
}

// The sampling is read back from the decoded stream as luma factors: 1 by 1 is 4:4:4, 2 by 1 is
// 4:2:2 and 2 by 2 is 4:2:0.
TEST(JpegCompressorTest, ThirtyTwoBitLayoutsAndSamplingReachTheDecoder)
{
    struct Case
    {
        const char* name;
        bool bgrx;
        bool subsample;
        bool vertical;
        int lumaH;
        int lumaV;
    };
    // Halving the chroma height counts only on top of halving its width: vertical without
    // subsample must give factors 1 and 1, not 1 and 2.
    constexpr Case kCases[] = {
        {"BGRX 4:4:4", true, false, false, 1, 1},
        {"BGRX 4:2:2", true, true, false, 2, 1},
        {"BGRX 4:2:0", true, true, true, 2, 2},
        {"vertical alone is 4:4:4", true, false, true, 1, 1},
        {"RGBX 4:4:4", false, false, false, 1, 1},
        {"RGBX 4:2:0", false, true, true, 2, 2},
    };
    // The sides differ, 128 wide by 96 high, so that a width and height taken in the wrong order
    // would fail the checks below.
    const Image frame = photoFrame(kJpegSide, 96);
    const std::vector<uint8_t> rgbx = rgbxOf(frame);
    JpegCompressor compressor;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both buffers hold the same picture with rows of the same length, so one stride and one
        // reference frame serve either layout.
        const uint8_t* pixels = c.bgrx ? frame.data() : rgbx.data();
        ASSERT_TRUE(compressor.compress32(pixels, frame.width, frame.height,
                                          int32_t(frame.stride()), c.bgrx, c.subsample,
                                          c.vertical));
        const DecodedJpeg decoded = decodeLast(compressor);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, frame.width);
        EXPECT_EQ(decoded.height, frame.height);
        EXPECT_EQ(decoded.components, 3);
        EXPECT_EQ(decoded.lumaH, c.lumaH);
        EXPECT_EQ(decoded.lumaV, c.lumaV);
        // Red and blue run across the frame in opposite directions: a swap would show.
        EXPECT_GT(jpegPsnr(decoded, frame, {0, 0, frame.height, frame.width}), 34.0);
    }
}

TEST(JpegCompressorTest, RowsAreTakenAtTheirStride)
{
    // The left half of a wider frame, as a rectangle of a frame is compressed.
    const Image frame = photoFrame(2 * kJpegSide, kJpegSide);
    JpegCompressor compressor;
    // The rectangle needs 512 bytes of each row, but the stride is that of the 256-pixel frame.
    // Stepping by the width instead would make the second coded row the right half of the first.
    ASSERT_TRUE(compressor.compress32(frame.data(), kJpegSide, kJpegSide, int32_t(frame.stride()), true,
                                      false, false));
    EXPECT_GT(jpegPsnr(decodeLast(compressor), frame, {0, 0, kJpegSide, kJpegSide}), 34.0);
}

TEST(JpegCompressorTest, GreyAndPackedRgbAreOneAndThreeComponentsNeverSubsampled)
{
    const Image frame = photoFrame(kJpegSide, kJpegSide);
    std::vector<uint8_t> grey;
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < frame.byteCount(); i += 4) {
        const uint8_t* p = frame.data() + i;
        // The weights add up to 256, so the shift by 8 keeps the full range: a white pixel gives
        // 256 * 255 >> 8 = 255.
        grey.push_back(uint8_t((77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8));
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
    const Rect all{0, 0, kJpegSide, kJpegSide};
    JpegCompressor compressor;
    // A stride of zero or less has to mean tightly packed rows, here 128 bytes, so all three
    // values must code the same picture. Taken literally, 0 would repeat the first row all the way
    // down.
    for (const int32_t stride : {0, -3, kJpegSide}) {
        SCOPED_TRACE("grey row stride " + std::to_string(stride));
        ASSERT_TRUE(compressor.compressGrey(grey.data(), kJpegSide, kJpegSide, stride));
        const DecodedJpeg decoded = decodeLast(compressor);
        EXPECT_EQ(decoded.components, 1);
        EXPECT_EQ(decoded.lumaH, 1);
        EXPECT_GT(jpegPsnr(decoded, frame, all), 34.0);
    }
    ASSERT_TRUE(compressor.compressRgb(rgb.data(), kJpegSide, kJpegSide, kJpegSide * 3));
    const DecodedJpeg decoded = decodeLast(compressor);
    EXPECT_EQ(decoded.components, 3);
    EXPECT_EQ(decoded.lumaH, 1);
    EXPECT_EQ(decoded.lumaV, 1);
    EXPECT_GT(jpegPsnr(decoded, frame, all), 34.0);
}

// Checks the clamp twice, in the value the compressor reports and in the quantiser table of the
// stream it then writes.
TEST(JpegCompressorTest, QualityIsClampedAndSetsTheQuantisers)
{
    struct Case
    {
        int32_t asked;
        int32_t kept;
        int firstQuantiser; // libjpeg's luminance table scaled to the quality
    };
    // The base entry is 16. Quality 50 keeps it; 75 halves it to 8; 90 scales it by 20 percent to
    // 3.2, rounded to 3. Quality 1 scales it fifty times to 800, capped at 255, and quality 100
    // scales it to 0, raised to 1.
    constexpr Case kCases[] = {
        {0, 1, 255}, {-5, 1, 255}, {150, 100, 1}, {50, 50, 16}, {75, 75, 8}, {90, 90, 3},
    };
    const Image frame = photoFrame(64, 64);
    JpegCompressor compressor;
    // The quality in force before any setQuality call.
    EXPECT_EQ(compressor.currentQuality(), 75);
    for (const Case& c : kCases) {
        SCOPED_TRACE("quality " + std::to_string(c.asked));
        compressor.setQuality(c.asked);
        EXPECT_EQ(compressor.currentQuality(), c.kept);
        ASSERT_TRUE(compressFrame(compressor, frame));
        EXPECT_EQ(decodeLast(compressor).firstQuantiser, c.firstQuantiser);
    }
}

TEST(JpegCompressorTest, PixelsStayCloseAtEveryQuality)
{
    // Measured on this frame: 38.6 dB at 50, 40.2 at 75, 40.6 at 90 (its grain caps them);
    // a margin below each.
    struct Case
    {
        int32_t quality;
        double floor;
    };
    constexpr Case kCases[] = {{50, 37.5}, {75, 39.0}, {90, 39.5}};
    const Image frame = photoFrame(256, 256);
    JpegCompressor compressor;
    for (const Case& c : kCases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        compressor.setQuality(c.quality);
        // The extra argument selects 4:2:2, so the floors hold with the chroma at half width.
        ASSERT_TRUE(compressFrame(compressor, frame, true));
        EXPECT_GT(jpegPsnr(decodeLast(compressor), frame, {0, 0, 256, 256}), c.floor);
    }
}

TEST(JpegCompressorTest, NothingToCompressLeavesTheLastStreamAlone)
{
    const Image frame = photoFrame(32, 32);
    JpegCompressor compressor;
    ASSERT_TRUE(compressFrame(compressor, frame));
    const size_t size = compressor.size();
    // In these three calls the pointer and stride are acceptable and only a side is zero or
    // negative, so it is the size that gets them refused.
    EXPECT_FALSE(compressor.compress32(frame.data(), 0, 32, 128, true, false, false));
    EXPECT_FALSE(compressor.compressRgb(frame.data(), 32, -1, 96));
    EXPECT_FALSE(compressor.compressGrey(frame.data(), -4, 0, 0));
    // A refused call returns before it touches the stream, unlike a failed allocation, which
    // leaves the size at 0.
    EXPECT_EQ(compressor.size(), size);
    EXPECT_TRUE(decodeLast(compressor).ok);
}

TEST(JpegCompressorTest, TheBufferGrowsInStepsAndIsKept)
{
    // Noise codes badly, which is what pushes the stream past one growth step.
    const Image noise = noiseFrame(200, 200);
    JpegCompressor compressor;
    compressor.setQuality(90);
    ASSERT_TRUE(compressFrame(compressor, noise));
    // Guards the test itself: a stream that fitted in the first step would show nothing about
    // growth.
    ASSERT_GT(compressor.size(), JpegCompressor::kGrowthStep);
    // Division rounded up: a stream one byte longer than a step counts as two steps, and the
    // capacity must be exactly that many.
    const size_t steps = (compressor.size() + JpegCompressor::kGrowthStep - 1)
                       / JpegCompressor::kGrowthStep;
    EXPECT_EQ(compressor.capacity(), steps * JpegCompressor::kGrowthStep);
    EXPECT_TRUE(decodeLast(compressor).ok);

    const size_t grown = compressor.capacity();
    // A stream that would fit in a single step must not shrink the buffer, as the next large frame
    // would then have to grow it again.
    ASSERT_TRUE(compressFrame(compressor, photoFrame(16, 16)));
    EXPECT_LT(compressor.size(), JpegCompressor::kGrowthStep);
    EXPECT_EQ(compressor.capacity(), grown);
    EXPECT_TRUE(decodeLast(compressor).ok);
}

TEST(JpegCompressorTest, AFailedAllocationFailsThatCompressionAlone)
{
    const Image small = photoFrame(16, 16);
    const Image noise = noiseFrame(200, 200);
    struct Case
    {
        const char* name;
        bool warmFirst; // the first block exists, so only growth can fail
    };
    for (const Case c : {Case{"the first block", false}, Case{"growth", true}}) {
        SCOPED_TRACE(c.name);
        // A new compressor for each case, since a block left by the first case would hide the
        // failure of a first allocation.
        JpegCompressor compressor;
        compressor.setQuality(90);
        // The small frame leaves a block behind, and the noise frame at quality 90 then needs more
        // than one growth step.
        if (c.warmFirst) {
            ASSERT_TRUE(compressFrame(compressor, small));
        }
        compressor.useReallocator(refuse);
        EXPECT_FALSE(compressFrame(compressor, noise));
        // No part of the broken stream may be offered as a result.
        EXPECT_EQ(compressor.size(), 0u);

        // With realloc back, the same compressor has to recover, either from no block at all or
        // from the one it kept when growth was refused.
        compressor.useReallocator(&std::realloc);
        ASSERT_TRUE(compressFrame(compressor, noise));
        const DecodedJpeg decoded = decodeLast(compressor);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, 200);
    }
}

// Every stream, whatever came before it on the same compressor, is the one libjpeg alone makes
// with the fixed settings: the compressor's own set-up and memory change no byte.
TEST(JpegCompressorTest, StreamsAreLibjpegsOwnCallAfterCall)
{
    enum class Call { Bgrx, Rgbx, Rgb, Grey };
    struct Case
    {
        const char* name;
        Call call;
        int32_t width;
        int32_t height;
        int32_t quality;
        bool subsample;
        bool vertical;
    };
    // Sizes, samplings, layouts and qualities change from case to case, so state left by one would
    // show in the next. The odd sides end in partial blocks: at 4:2:0, 301 is 18 * 16 + 13 and 177
    // is 11 * 16 + 1.
    constexpr Case kCases[] = {
        {"BGRX 4:2:2, the whole frame", Call::Bgrx, 520, 300, 75, true, false},
        {"BGRX 4:4:4, small", Call::Bgrx, 40, 24, 90, false, false},
        {"RGBX 4:2:0, odd sides", Call::Rgbx, 301, 177, 42, true, true},
        {"packed RGB", Call::Rgb, 130, 90, 92, false, false},
        {"grey", Call::Grey, 257, 63, 60, false, false},
        {"BGRX 4:2:0, the whole frame", Call::Bgrx, 520, 300, 100, true, true},
        {"BGRX 4:2:2, one block", Call::Bgrx, 8, 8, 1, true, false},
    };
    const Image frame = busyFrame(520, 300);
    const std::vector<uint8_t> rgbx = rgbxOf(frame);
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> grey;
    for (size_t i = 0; i < frame.byteCount(); i += 4) {
        const uint8_t* p = frame.data() + i;
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        // Green alone serves as the grey picture: both coders get the same bytes, so no true
        // luminance is needed.
        grey.push_back(p[1]);
    }
    JpegCompressor compressor;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        compressor.setQuality(c.quality);
        LibjpegInput input{.width = c.width, .height = c.height, .quality = c.quality};
        bool coded = false;
        switch (c.call) {
        case Call::Bgrx:
        case Call::Rgbx:
            input.bgrx = c.call == Call::Bgrx;
            input.pixels = input.bgrx ? frame.data() : rgbx.data();
            input.rowStride = int32_t(frame.stride());
            input.lumaH = c.subsample ? 2 : 1;
            // Follows the compressor's rule that vertical counts only together with subsample.
            input.lumaV = c.subsample && c.vertical ? 2 : 1;
            coded = compressor.compress32(input.pixels, c.width, c.height, input.rowStride,
                                          input.bgrx, c.subsample, c.vertical);
            break;
        case Call::Rgb:
            // Replaces the whole input, so the fields not listed, the luma factors among them,
            // return to their defaults. The stride is the full frame's, in bytes, because the
            // rectangle is narrower than the frame.
            input = {rgb.data(), c.width, c.height, frame.width * 3, 3, false, c.quality};
            coded = compressor.compressRgb(input.pixels, c.width, c.height, input.rowStride);
            break;
        case Call::Grey:
            input = {grey.data(), c.width, c.height, frame.width, 1, false, c.quality};
            coded = compressor.compressGrey(input.pixels, c.width, c.height, input.rowStride);
            break;
        }
        ASSERT_TRUE(coded);
        const std::vector<uint8_t> ours(compressor.data(), compressor.data() + compressor.size());
        // The reference coder is new for each case, so it carries no history that could match a
        // leftover in the compressor.
        EXPECT_EQ(ours, LibjpegCoder().code(input));
    }
}

TEST(JpegCompressorTest, EveryColourLayoutCodesAsPackedRgbDoes)
{
    using Layout = JpegCompressor::Layout;
    struct Case
    {
        Layout layout;
        int bytes;
        int red; // each channel's byte in a pixel
        int green;
        int blue;
    };
    // The numbers are byte offsets within a pixel: in Xbgr the unused byte comes first, then blue
    // at 1, green at 2 and red at 3.
    constexpr Case kCases[] = {
        {Layout::Bgrx, 4, 2, 1, 0}, {Layout::Rgbx, 4, 0, 1, 2}, {Layout::Xrgb, 4, 1, 2, 3},
        {Layout::Xbgr, 4, 3, 2, 1}, {Layout::Rgb, 3, 0, 1, 2},  {Layout::Bgr, 3, 2, 1, 0},
    };
    constexpr int32_t kWidth = 131;
    constexpr int32_t kHeight = 70;
    const Image frame = busyFrame(kWidth, kHeight);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < frame.byteCount(); i += 4)
        rgb.insert(rgb.end(), {frame.data()[i + 2], frame.data()[i + 1], frame.data()[i]});
    JpegCompressor compressor;
    compressor.setQuality(83);
    // The packed RGB stream is the reference; it is copied out because the calls below overwrite
    // the compressor's buffer.
    ASSERT_TRUE(compressor.compressRgb(rgb.data(), kWidth, kHeight, kWidth * 3));
    const std::vector<uint8_t> packed(compressor.data(), compressor.data() + compressor.size());
    for (const Case& c : kCases) {
        SCOPED_TRACE("layout " + std::to_string(int(c.layout)));
        // A row longer than the rectangle, the spare bytes filled, as a frame's rows are.
        const int32_t stride = (kWidth + 5) * c.bytes;
        // The filler also stays in the unused byte of the four-byte layouts, so a coder that took
        // that byte for a colour would change the stream. With four bytes a pixel the stride is
        // 136 * 4 = 544, of which 524 are picture.
        std::vector<uint8_t> pixels(size_t(stride) * kHeight, 0xA5);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* from = rgb.data() + (size_t(y) * kWidth + size_t(x)) * 3;
                uint8_t* to = pixels.data() + size_t(y) * size_t(stride) + size_t(x) * c.bytes;
                to[c.red] = from[0];
                to[c.green] = from[1];
                to[c.blue] = from[2];
            }
        }
        ASSERT_TRUE(compressor.compressUnsampled(pixels.data(), kWidth, kHeight, stride,
                                                 c.layout));
        EXPECT_EQ(std::vector<uint8_t>(compressor.data(), compressor.data() + compressor.size()),
                  packed);
    }
    // Grey is a member of Layout but not a colour layout, so this call has to refuse it.
    EXPECT_FALSE(compressor.compressUnsampled(rgb.data(), kWidth, kHeight, kWidth,
                                              Layout::Grey));
}

TEST(JpegCompressorTest, SteadyCompressionAllocatesNothing)
{
    const Image frame = photoFrame(kJpegSide, kJpegSide);
    JpegCompressor compressor;
    // The first call may allocate; it brings the buffer to the size that the repeats of the same
    // frame need.
    ASSERT_TRUE(compressFrame(compressor, frame, true));
    const auto threeMore = [&] {
        for (int i = 0; i < 3; ++i)
            compressFrame(compressor, frame, true);
    };
    EXPECT_EQ(allocationsDuring(threeMore), 0);
}

} // namespace
} // namespace Vonari
