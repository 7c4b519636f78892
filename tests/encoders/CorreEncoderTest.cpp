#include "support/RecordingBuffer.h"
#include "support/SplitCases.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/CorreEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr uint32_t kBackground = 0x00102030;
constexpr uint32_t kInk = 0x00A0B0C0;

// A subrectangle as it travels: colour (BGRX, as a frame-format client gets it), then x, y,
// width, height.
struct Subrect
{
    uint32_t colour;
    int x;
    int y;
    int width;
    int height;

    friend bool operator==(const Subrect&, const Subrect&) = default;
};

struct Payload
{
    uint32_t count = 0;
    uint32_t background = 0;
    std::vector<Subrect> subrects;
    size_t bytes = 0;
};

uint32_t readLittle32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A payload for a 32-bit client, with its count in the given byte order.
Payload parse(const std::vector<uint8_t>& bytes, int byteOrder = ILink::BigEndian)
{
    Payload payload;
    payload.bytes = bytes.size();
    if (bytes.size() < 8)
        return payload;
    payload.count = byteOrder == ILink::BigEndian ? __builtin_bswap32(readLittle32(&bytes[0]))
                                                  : readLittle32(&bytes[0]);
    payload.background = readLittle32(&bytes[4]);
    for (size_t at = 8; at + 8 <= bytes.size(); at += 8)
        payload.subrects.push_back(
            {readLittle32(&bytes[at]), bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]});
    return payload;
}

Payload encodeWhole(const Image& frame, int byteOrder = ILink::BigEndian)
{
    RecordingBuffer buffer(byteOrder);
    CorreEncoder encoder(&buffer, kFrameFormat, nullptr);
    EXPECT_TRUE(encoder.encode(Rect{0, 0, frame.height, frame.width}, &frame));
    return parse(buffer.take(), byteOrder);
}

TEST(CorreEncoderTest, SplitsIntoPiecesOfAtMost128InRasterOrder)
{
    const SplitCase cases[] = {
        {"300 x 300",
         {0, 0, 300, 300},
         {{0, 0, 128, 128}, {0, 128, 128, 256}, {0, 256, 128, 300},
          {128, 0, 256, 128}, {128, 128, 256, 256}, {128, 256, 256, 300},
          {256, 0, 300, 128}, {256, 128, 300, 256}, {256, 256, 300, 300}}},
        {"128 x 129", {0, 0, 129, 128}, {{0, 0, 128, 128}, {128, 0, 129, 128}}},
        {"128 x 128 stays whole", {0, 0, 128, 128}, {{0, 0, 128, 128}}},
        {"129 x 1 off the origin", {7, 10, 8, 139}, {{7, 10, 8, 138}, {7, 138, 8, 139}}},
    };
    CorreEncoder encoder(nullptr, kFrameFormat, nullptr);
    expectSplits(encoder, cases);
}

TEST(CorreEncoderTest, SolidPieceIsACountOfZeroAndItsPixelInEitherByteOrder)
{
    for (const int order : {int(ILink::BigEndian), int(ILink::LittleEndian)}) {
        const Payload payload = encodeWhole(flatFrame(128, 128, kInk), order);
        EXPECT_EQ(payload.bytes, 8u);
        EXPECT_EQ(payload.count, 0u);
        EXPECT_EQ(payload.background, kInk);
    }
}

TEST(CorreEncoderTest, SubrectanglesTakeTheLargerCandidateAndTheVerticalOneOnATie)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> inked; // x, y
        std::vector<Subrect> expected;
    };
    const Case cases[] = {
        {"one 3 x 2 block",
         {{4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}},
         {{kInk, 4, 5, 3, 2}}},
        {"an L whose candidates tie",
         {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {2, 4}},
         {{kInk, 2, 2, 1, 3}, {kInk, 3, 2, 2, 1}}},
        {"a wide top over a short stem",
         {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}, {2, 4}},
         {{kInk, 2, 2, 3, 2}, {kInk, 2, 4, 1, 1}}},
        {"a column narrowing downwards",
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {1, 4}, {1, 5}},
         {{kInk, 1, 1, 1, 5}, {kInk, 2, 1, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image frame = flatFrame(10, 10, kBackground);
        for (const auto& [x, y] : c.inked)
            setFramePixel(frame, x, y, kInk);
        const Payload payload = encodeWhole(frame);
        EXPECT_EQ(payload.background, kBackground);
        EXPECT_EQ(payload.count, c.expected.size());
        EXPECT_EQ(payload.subrects, c.expected);
    }
}

// Colours a piece so that only sampling at exactly the given step picks `onStep` as background:
// the pixels on the grid of twice the step are `onDoubleStep`, the rest of the grid `onStep`,
// and every other pixel a third colour that outnumbers both.
Image samplingProbe(int width, int height, int step)
{
    constexpr uint32_t kOnStep = 0x00112233;
    constexpr uint32_t kOnDoubleStep = 0x00445566;
    Image frame = flatFrame(width, height, 0x00778899);
    for (int y = 0; y < height; y += step) {
        for (int x = 0; x < width; x += step) {
            const bool doubleStep = x % (2 * step) == 0 && y % (2 * step) == 0;
            setFramePixel(frame, x, y, doubleStep ? kOnDoubleStep : kOnStep);
        }
    }
    return frame;
}

TEST(CorreEncoderTest, BackgroundIsSampledOnAGridWhoseStepFollowsThePieceSize)
{
    struct Case
    {
        int width;
        int height;
        int step;
    };
    constexpr Case cases[] = {{64, 64, 16}, {16, 100, 4}, {10, 10, 2}, {128, 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(encodeWhole(samplingProbe(c.width, c.height, c.step)).background, 0x00112233u);
    }
}

TEST(CorreEncoderTest, OnlyTheGridAndTheCornersOnceMoreCountForTheBackground)
{
    // 20 x 20 samples every 5th pixel: a 4 x 4 grid, half of it A (the top-left corner
    // among them), half B. The three other corners are B, so B wins 11 to 9, though neither
    // comes near the colour of all the pixels that are not sampled.
    constexpr uint32_t kA = 0x000000AA;
    constexpr uint32_t kB = 0x000000BB;
    Image frame = flatFrame(20, 20, 0x000000CC);
    for (int y = 0; y < 20; y += 5) {
        for (int x = 0; x < 20; x += 5)
            setFramePixel(frame, x, y, y < 10 ? kA : kB);
    }
    setFramePixel(frame, 19, 0, kB);
    setFramePixel(frame, 0, 19, kB);
    setFramePixel(frame, 19, 19, kB);
    EXPECT_EQ(encodeWhole(frame).background, kB);
}

TEST(CorreEncoderTest, PiecesOfUpTo16PixelsTakeTheTopLeftPixelAsBackground)
{
    Image small = flatFrame(4, 4, kBackground);
    setFramePixel(small, 0, 0, kInk);
    const Payload unsampled = encodeWhole(small);
    EXPECT_EQ(unsampled.background, kInk);
    EXPECT_EQ(unsampled.count, 2u);

    Image counted = flatFrame(17, 1, kBackground);
    setFramePixel(counted, 0, 0, kInk);
    const Payload sampled = encodeWhole(counted);
    EXPECT_EQ(sampled.background, kBackground);
    EXPECT_EQ(sampled.subrects, (std::vector<Subrect>{{kInk, 0, 0, 1, 1}}));
}

TEST(CorreEncoderTest, TheFourthByteOfA32BitPixelIsPartOfItsColour)
{
    Image frame = flatFrame(8, 1, kInk);
    setFramePixel(frame, 5, 0, kInk | 0xFF000000);
    const Payload payload = encodeWhole(frame);
    EXPECT_EQ(payload.background, kInk);
    EXPECT_EQ(payload.subrects, (std::vector<Subrect>{{kInk | 0xFF000000, 5, 0, 1, 1}}));
}

TEST(CorreEncoderTest, ColourBitsOutsideTheFormatAreMaskedAway)
{
    // RGB555: the top bit of each pixel carries no colour, so two pixels that differ only
    // there are one colour.
    Image client;
    client.allocate(6, 3, kRgb555);
    for (size_t i = 0; i < client.byteCount(); i += 2) {
        client.data()[i] = 0x34;
        client.data()[i + 1] = (i / 2) % 2 ? 0x92 : 0x12;
    }
    RecordingBuffer buffer;
    CorreEncoder encoder(&buffer, kRgb555, nullptr);
    ASSERT_TRUE(encoder.encode(Rect{0, 0, 3, 6}, &client));
    EXPECT_EQ(buffer.take(), (std::vector<uint8_t>{0, 0, 0, 0, 0x34, 0x12}));
}

TEST(CorreEncoderTest, ThreeBytePixelsGoOutLowestByteFirstInEitherByteOrder)
{
    Image frame = flatFrame(10, 10, kBackground);
    for (int y = 5; y < 7; ++y) {
        for (int x = 4; x < 7; ++x)
            setFramePixel(frame, x, y, kInk);
    }
    // Count, background R G B, then the block's R G B and x, y, width, height.
    const std::vector<uint8_t> expected{0, 0, 0, 1, 0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0, 4, 5, 3, 2};
    for (const PixelFormat& format : {kRgb24, kRgb24Big}) {
        RecordingBuffer buffer;
        CorreEncoder encoder(&buffer, format, nullptr);
        ASSERT_TRUE(encoder.encode(Rect{0, 0, 10, 10}, &frame));
        EXPECT_EQ(buffer.take(), expected);
    }
}

TEST(CorreEncoderTest, RefusesPiecesLargerThan128AndRectanglesOutsideTheFrame)
{
    const Image frame = noiseFrame(140, 140);
    RecordingBuffer buffer;
    CorreEncoder encoder(&buffer, kFrameFormat, nullptr);
    EXPECT_FALSE(encoder.encode(Rect{0, 0, 129, 10}, &frame));
    EXPECT_FALSE(encoder.encode(Rect{0, 0, 10, 129}, &frame));
    EXPECT_FALSE(encoder.encode(Rect{135, 0, 141, 10}, &frame));
    EXPECT_TRUE(buffer.take().empty());
}

} // namespace
} // namespace Vonari
