/*
 * Checks the encoder from the receiving end: a rectangle is encoded into a buffer in memory, its
 * block is taken out and inflated, and the result is compared with the frame's own rows. The
 * encoder's deflate stream and the client's inflater both run on from block to block, so blocks
 * have to be inflated in the order they were encoded, none left out. Other tests make the stream
 * fail, limit its output room, change the pixel format, decode with libvncclient and count
 * allocations.
 */
#include "support/AllocationCount.h"
#include "support/DecodedUpdates.h"
#include "support/DecodingHarness.h"
#include "support/DiscardingBuffer.h"
#include "support/PixelMismatch.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/ZlibBlocks.h"

#include "encoders/DeflateStream.h"
#include "encoders/ZlibEncoder.h"
#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vonari {
namespace {


// The rows of rect in a frame-format image, end to end: what the client inflates when its
// format is the frame format.
Bytes rows(const Image& frame, const Rect& rect)
{
    Bytes bytes;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = frame.data() + frame.stride() * size_t(y) + size_t(rect.left) * 4;
        bytes.insert(bytes.end(), row, row + size_t(rect.width()) * 4);
    }
    return bytes;
}

// Encodes each rectangle and inflates its payload on one client stream, expecting the rows.
void expectOneStreamCarriesThemAll(ZlibEncoder& encoder, RecordingBuffer& buffer,
                                   const Image& frame, const std::vector<Rect>& rects,
                                   int byteOrder)
{
    // The inflater lives as long as the loop, so an encoder that restarted its stream between
    // rectangles would put it out of step.
    Inflater client;
    for (const Rect& rect : rects) {
        SCOPED_TRACE("the rectangle at (" + std::to_string(rect.left) + ", "
                     + std::to_string(rect.top) + ")");
        // A fatal failure returns from this helper at once, since the rectangles after a lost
        // block could not be inflated anyway; the calling test runs on.
        ASSERT_TRUE(encoder.encode(rect, &frame));
        Bytes inflated;
        ASSERT_TRUE(client.inflateBlock(block(buffer.take(), byteOrder), inflated));
        EXPECT_EQ(inflated, rows(frame, rect));
    }
}

TEST(ZlibEncoderTest, OneStreamCarriesEveryRectangleAfterALengthInTheLinksByteOrder)
{
    struct Case
    {
        const char* name;
        int byteOrder;
    };
    constexpr Case cases[] = {
        {"plain RFB, big-endian", ILink::BigEndian},
        {"the product's own protocol, little-endian", ILink::LittleEndian},
    };
    const Image frame = busyFrame(203, 141);
    // Edges are in the order top, left, bottom, right, so {140, 0, 141, 203} is the last of the
    // 141 rows. The whole frame comes first and last, with a single pixel and an inner area
    // between.
    const std::vector<Rect> rects{
        {0, 0, 141, 203}, {0, 0, 1, 1}, {5, 3, 120, 190}, {140, 0, 141, 203}, {0, 0, 141, 203}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer buffer(c.byteOrder);
        ZlibEncoder encoder(&buffer, kFrameFormat, nullptr);
        expectOneStreamCarriesThemAll(encoder, buffer, frame, rects, c.byteOrder);
    }
}

TEST(ZlibEncoderTest, ALaterRectangleNeedsTheStreamThatReadTheEarlierOnesAndANewEncoderStartsAfresh)
{
    const Image frame = busyFrame(96, 64);
    // 64 rows of 96 pixels at 4 bytes make 24576 bytes, less than the 32768 that deflate can point
    // back, so the second block can refer to the same rows in the first.
    const Rect rect{0, 0, 64, 96};
    RecordingBuffer buffer;
    ZlibEncoder first(&buffer, kFrameFormat, nullptr);
    ASSERT_TRUE(first.encode(rect, &frame));
    const Bytes earlier = block(buffer.take(), ILink::BigEndian);
    ASSERT_TRUE(first.encode(rect, &frame));
    const Bytes later = block(buffer.take(), ILink::BigEndian);

    Bytes inflated;
    Inflater fresh;
    EXPECT_FALSE(fresh.inflateBlock(later, inflated)) << "the later block stood alone";
    Inflater client;
    ASSERT_TRUE(client.inflateBlock(earlier, inflated));
    // Both blocks go into the same variable, so the comparison below also needs inflateBlock to
    // replace what it held, not add to it.
    ASSERT_TRUE(client.inflateBlock(later, inflated));
    EXPECT_EQ(inflated, rows(frame, rect));
    EXPECT_LT(later.size(), earlier.size()) << "the later block did not refer to the earlier";

    // A client that joins now gets an encoder, and a stream, of its own.
    ZlibEncoder joining(&buffer, kFrameFormat, nullptr);
    ASSERT_TRUE(joining.encode(rect, &frame));
    Inflater joiner;
    ASSERT_TRUE(joiner.inflateBlock(block(buffer.take(), ILink::BigEndian), inflated));
    EXPECT_EQ(inflated, rows(frame, rect));
    // And the first client's stream goes on where it was.
    ASSERT_TRUE(first.encode(Rect{3, 7, 40, 90}, &frame));
    // This client has not been given the joining encoder's block and has to manage without it: the
    // two streams share the buffer but no history.
    ASSERT_TRUE(client.inflateBlock(block(buffer.take(), ILink::BigEndian), inflated));
    EXPECT_EQ(inflated, rows(frame, Rect{3, 7, 40, 90}));
}

TEST(ZlibEncoderTest, AStreamThatCannotBeCreatedFailsTheRectangleWritingNothingAndIsTriedAgain)
{
    const Image frame = noiseFrame(40, 30);
    const Rect rect{2, 3, 30, 37};
    RecordingBuffer buffer;
    ZlibEncoder encoder(&buffer, kFrameFormat, nullptr);
    expectRefusedStreamFailsEachRectangle(encoder, encoder.deflateStream(), buffer, frame, rect);

    // Nothing reached the client, so a stream created now starts the client's afresh.
    expectOneStreamCarriesThemAll(encoder, buffer, frame, {rect, {0, 0, 30, 40}},
                                  ILink::BigEndian);
}

TEST(ZlibEncoderTest, DeflateRefusingItsInputLeavesNoOutputAndTheStreamServesOn)
{
    DeflateStream stream;
    // The output is copied out on each call, because the stream's own output changes with the next
    // compress.
    const auto output = [&stream] { return Bytes(stream.output().begin(), stream.output().end()); };
    const Bytes input(3000, 0x5A);
    ASSERT_TRUE(stream.compress(input.data(), input.size()));
    Inflater client;
    Bytes inflated;
    ASSERT_TRUE(client.inflateBlock(output(), inflated));

    // zlib answers a stream error for input it cannot reach.
    EXPECT_FALSE(stream.compress(nullptr, 10));
    EXPECT_TRUE(stream.output().empty());

    // The same inflater reads on from the first block. Had the refused call put anything into the
    // stream, the client would lack it and could not follow here.
    ASSERT_TRUE(stream.compress(input.data(), input.size()));
    ASSERT_TRUE(client.inflateBlock(output(), inflated));
    EXPECT_EQ(inflated, input);
}

TEST(ZlibEncoderTest, ABlockLongerThanItsFirstRoomIsWrittenWhole)
{
    // Noise does not compress, so each block outgrows any room short of deflateBound's.
    const Image frame = noiseFrame(64, 48, 3);
    const std::vector<Rect> rects{{0, 0, 48, 64}, {1, 1, 2, 2}, {10, 5, 40, 60}};
    // The first block carries 64 x 48 x 4 = 12288 bytes of noise, more than any of these rooms, so
    // the output has to go on past its first room; the limit is set before the first rectangle.
    for (const size_t room : {size_t(1), size_t(7), size_t(1000)}) {
        SCOPED_TRACE("a first room of " + std::to_string(room) + " bytes");
        RecordingBuffer buffer;
        ZlibEncoder encoder(&buffer, kFrameFormat, nullptr);
        encoder.deflateStream().limitFirstRoom(room);
        expectOneStreamCarriesThemAll(encoder, buffer, frame, rects, ILink::BigEndian);
    }
}

TEST(ZlibEncoderTest, TheRowsCarryTheClientFormatsPixelSize)
{
    const Image frame = flatFrame(3, 2, 0x00FFFFFF);
    RecordingBuffer buffer;
    ZlibEncoder encoder(&buffer, kFrameFormat, nullptr);
    Inflater client;
    Bytes inflated;
    // The format changes between rectangles while encoder and inflater stay, so the stream carries
    // on across the change. For 2 rows of 3 pixels the sizes are 24, 12, 6 and 18 bytes.
    for (const PixelFormat& format : {kFrameFormat, kRgb565, kBgr233, kRgb24}) {
        SCOPED_TRACE(std::to_string(format.bpp) + " bits");
        encoder.clientFormat = format;
        ASSERT_TRUE(encoder.encode(Rect{0, 0, 2, 3}, &frame));
        ASSERT_TRUE(client.inflateBlock(block(buffer.take(), ILink::BigEndian), inflated));
        EXPECT_EQ(inflated.size(), size_t(3 * 2 * format.bpp / 8));
    }
}

constexpr int32_t kWidth = 203;
constexpr int32_t kHeight = 141;

TEST(ZlibEncoderTest, LibvncclientDecodesManyRectanglesAndUpdatesOnOneStream)
{
    const std::vector<DecodedUpdate> updates = variedUpdates(kWidth, kHeight);
    for (const NamedClientFormat& format : kDecodableClientFormats) {
        SCOPED_TRACE(format.name);
        // Each format gets a new harness, which then takes the whole list of updates, so the
        // streams have to last from update to update.
        DecodingHarness harness(format.format, ZlibEncoder::kEncoding);
        expectDecodedInTurn(harness, updates);
    }
}

TEST(ZlibEncoderTest, AWarmEncoderAllocatesNothing)
{
    const Image frame = busyFrame(320, 240);
    const Image noise = noiseFrame(320, 240);
    DiscardingBuffer buffer;
    ZlibEncoder encoder(&buffer, kRgb565, nullptr);
    const auto encodeFrame = [&] {
        EXPECT_TRUE(encoder.encode(Rect{0, 0, 240, 320}, &frame));
        EXPECT_TRUE(encoder.encode(Rect{0, 0, 240, 320}, &noise));
        EXPECT_TRUE(encoder.encode(Rect{10, 10, 20, 20}, &frame));
    };
    // Two rounds come first so that whatever is created or grown on first use is in place; the
    // noise, which hardly compresses, asks for the largest output.
    encodeFrame();
    encodeFrame();
    EXPECT_EQ(allocationsDuring(encodeFrame), 0);
}

} // namespace
} // namespace Vonari
