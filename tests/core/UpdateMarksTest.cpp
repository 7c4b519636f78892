#include "support/GreyTileDecoder.h"
#include "support/ManualClock.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/Wire.h"

#include "core/RfbMessageWriter.h"
#include "core/UpdateMarks.h"
#include "encoders/GrayEncoder.h"
#include "encoders/RawEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

// A connection's update marks on a clock the test moves: the blocks a mark carries, the sweep
// of idle marks and the heartbeat after it, and the checksums of the encoder's model.

namespace Vonari {
namespace {

// 7 x 5 blocks; the last column is 48 pixels wide, the last row 160 high.
constexpr int32_t kWideWidth = 1584;
constexpr int32_t kWideHeight = 1184;
constexpr int32_t kWideBlocks = 35;
constexpr int64_t kSweepIntervalNs = 4'000'000'000 / kWideBlocks;
constexpr int64_t kHeartbeatNs = 500'000'000;
// Eight bits, the level in red: what a grey client asks for.
constexpr PixelFormat kGreyLevels{8, 8, 0, 1, 255, 0, 0, 0, 0, 0, {}};

// Block number of a width x height framebuffer, as the client finds it in a mark.
UpdateMarkBlock gridBlock(int32_t number, int32_t width, int32_t height, uint32_t checksum = 0)
{
    const int32_t columns = (width + 255) / 256;
    const int32_t x = number % columns * 256;
    const int32_t y = number / columns * 256;
    return {uint16_t(x), uint16_t(y), uint16_t(std::min(width - x, 256)),
            uint16_t(std::min(height - y, 256)), checksum};
}

// A whole idle mark as the client reads it.
QByteArray idleMark(bool little, uint32_t serial, const std::vector<UpdateMarkBlock>& blocks)
{
    Wire wire(little);
    wire.header(1).rect(Rect{}, -350).u16(0).u32(serial);
    for (size_t i = 0; i < size_t(UpdateMarkRect::kBlocks); ++i) {
        const UpdateMarkBlock b = i < blocks.size() ? blocks[i] : UpdateMarkBlock{};
        wire.u16(b.x).u16(b.y).u16(b.width).u16(b.height).u32(b.checksum);
    }
    return wire.bytes;
}

// The blocks first to first + count - 1 (wrapping) of the wide framebuffer.
std::vector<UpdateMarkBlock> wideBlocks(int32_t first, int32_t count)
{
    std::vector<UpdateMarkBlock> blocks;
    for (int32_t i = 0; i < count; ++i)
        blocks.push_back(gridBlock((first + i) % kWideBlocks, kWideWidth, kWideHeight));
    return blocks;
}

// A connection's update marks for a client that listed them, with the encoder whose model the
// checksums read and the link buffer idle marks go to, on a clock the test moves. It counts the
// serial each update and mark message must carry.
class MarkSession
{
public:
    // Raw, whose model knows nothing of the client, unless the client is grey.
    MarkSession(Image picture, bool product, bool grey = false)
        : buffer(product ? ILink::LittleEndian : ILink::BigEndian),
          productProtocol(product),
          frame(std::move(picture))
    {
        if (grey)
            encoder = std::make_unique<GrayEncoder>(&buffer, kGreyLevels, nullptr, 75,
                                                    EncoderSettings{}, clock);
        else
            encoder = std::make_unique<RawEncoder>(&buffer, kFrameFormat, nullptr);
        marks.setEnabled(true);
    }

    bool little() const { return productProtocol; }

    // One update of list: its pixels coded, then its mark's blocks chosen, as a session does.
    UpdateMarkBlocks send(const std::vector<Rect>& list)
    {
        if (encoder->usesTileSet()) {
            std::vector<Rect> tiles;
            for (const Rect& rect : list)
                encoder->splitRect(rect, tiles);
            std::vector<Encoder::TilePayload> payloads;
            EXPECT_TRUE(encoder->encodeTileSet(tiles, &frame, payloads));
        }
        marks.nextSerial();
        ++serial;
        UpdateMarkBlocks blocks;
        marks.addUpdateMarks(blocks, encoder.get(), frame.width, frame.height);
        return blocks;
    }

    // One update of a small damaged area; its mark's entries.
    std::vector<UpdateMarkBlock> update()
    {
        std::vector<UpdateMarkBlock> entries;
        for (const UpdateMarkBlock& block : send({{0, 0, 2, 2}}))
            if (block.width != 0)
                entries.push_back(block);
        return entries;
    }

    // The idle mark due now; empty when none is.
    QByteArray idle()
    {
        buffer.take();
        if (!marks.sendUpdateMarks(buffer, encoder.get(), frame.width, frame.height))
            return {};
        ++serial;
        const std::vector<uint8_t> bytes = buffer.take();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }

    ManualClock clock;
    RecordingBuffer buffer;
    RfbMessageWriter writer;
    UpdateMarks marks{clock, writer};
    std::unique_ptr<Encoder> encoder;
    const bool productProtocol;
    Image frame;
    uint32_t serial = 0; // of the last update or mark message
};

TEST(UpdateMarks, IdleMarksSweepTheFramebufferThenKeepAHalfSecondHeartbeat)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        MarkSession session(flatFrame(kWideWidth, kWideHeight, 0x336699), product);
        const uint32_t serial = session.serial;

        // Three idle periods: the sweep, the heartbeat, and the sweep again after an update.
        struct Step
        {
            int64_t waitNs; // since the previous mark
            int32_t first;
            int32_t count;
        };
        const Step sweep[] = {{0, 0, 8}, {kSweepIntervalNs, 8, 8}, {kSweepIntervalNs, 16, 8},
                              {kSweepIntervalNs, 24, 8}, {kSweepIntervalNs, 32, 3},
                              {kHeartbeatNs, 0, 0}, {kHeartbeatNs, 0, 0}};
        uint32_t expected = serial;
        for (const Step& step : sweep) {
            SCOPED_TRACE(expected - serial);
            session.clock.advance(step.waitNs - 1);
            if (step.waitNs > 0) {
                EXPECT_TRUE(session.idle().isEmpty()) << "a mark before its time";
            }
            session.clock.advance(1);
            const QByteArray mark = session.idle();
            EXPECT_EQ(mark, idleMark(session.little(), ++expected,
                                     wideBlocks(step.first, step.count)));
        }
        // The last block is the narrow corner.
        EXPECT_EQ(wideBlocks(34, 1)[0], (UpdateMarkBlock{1536, 1024, 48, 160, 0}));
        EXPECT_EQ(session.serial, expected);
    }
}

// Every update's mark restarts the idle sweep, including one that carries no block: the screen
// has changed, so the heartbeat must wait until the whole of it has been checked again.
TEST(UpdateMarks, AnUpdateRestartsTheIdleSweepEvenWhenItsMarkCarriesNoBlock)
{
    MarkSession session(flatFrame(kWideWidth, kWideHeight, 0x336699), false);
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(session.idle().isEmpty());
        session.clock.advance(kSweepIntervalNs);
    }
    EXPECT_TRUE(session.idle().isEmpty()) << "swept: heartbeats from here";

    EXPECT_TRUE(session.update().empty()) << "the first update's mark carries no block";
    session.clock.advance(kSweepIntervalNs);
    const QByteArray mark = session.idle();
    EXPECT_EQ(mark, idleMark(false, session.serial, wideBlocks(0, 8)))
        << "the sweep again, not a heartbeat half a second later";
}

TEST(UpdateMarks, UpdateMarksCarryTheBlocksTheirTimeOwesWithTheFractionCarried)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        MarkSession session(flatFrame(kWideWidth, kWideHeight, 0x336699), product);
        // 10 ms at 35 blocks owe 0.7 blocks: none, none, then one with 0.4 carried, which
        // with the next 0.7 makes another.
        struct Step
        {
            int64_t waitNs;
            int32_t first;
            int32_t count;
        };
        const Step steps[] = {{0, 0, 0},           {10'000'000, 0, 0}, {10'000'000, 0, 1},
                              {10'000'000, 1, 1},  {10'000'000, 2, 0},
                              // A second owes 70 blocks: eight at most, and no carry beyond.
                              {1'000'000'000, 2, 8}, {10'000'000, 10, 0}, {10'000'000, 10, 1}};
        int i = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(i++);
            session.clock.advance(step.waitNs);
            EXPECT_EQ(session.update(), wideBlocks(step.first, step.count));
        }
    }
}

TEST(UpdateMarks, AnEmptyFramebufferGetsNoIdleMarksAndUpdateMarksWithNoBlocks)
{
    MarkSession session(Image{}, false);
    EXPECT_TRUE(session.idle().isEmpty());
    session.clock.advance(kHeartbeatNs);
    EXPECT_TRUE(session.idle().isEmpty());

    // Nor can an update's mark carry a block of an empty framebuffer, whatever the encoder.
    UpdateMarkBlocks blocks;
    blocks[0].width = 1;
    session.clock.advance(kHeartbeatNs);
    session.marks.addUpdateMarks(blocks, session.encoder.get(), 0, 0);
    EXPECT_EQ(blocks, UpdateMarkBlocks{});
}

// The grey encoder knows the levels its solid tiles gave the client: a block's checksum is
// the CRC-32 of those levels row by row, and 0 while the client has been sent nothing there.
TEST(UpdateMarks, ChecksumsAreThoseOfTheGreyClientsLevels)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        Image picture = flatFrame(512, 256, 0x204060);
        const Image right = flatFrame(256, 256, 0xC08010);
        picture.copyRect(&right, 0, 0, {0, 256, 256, 512});
        MarkSession session(std::move(picture), product, true);

        const QByteArray unknown = session.idle();
        EXPECT_EQ(unknown, idleMark(product, session.serial,
                                    {gridBlock(0, 512, 256), gridBlock(1, 512, 256)}))
            << "nothing sent yet: nothing known";

        session.send({{0, 0, 256, 512}});
        std::vector<UpdateMarkBlock> wanted;
        for (int32_t number = 0; number < 2; ++number) {
            UpdateMarkBlock block = gridBlock(number, 512, 256);
            const std::vector<uint8_t> levels = frameLevels(
                session.frame, {0, block.x, 256, block.x + 256});
            uLong crc = crc32(0, nullptr, 0);
            crc = crc32(crc, levels.data(), uInt(levels.size()));
            block.checksum = uint32_t(crc);
            ASSERT_NE(block.checksum, 0u);
            wanted.push_back(block);
        }
        // The update's mark restarted the sweep: two blocks, the whole of it every 2 s.
        session.clock.advance(2'000'000'000);
        const QByteArray known = session.idle();
        EXPECT_EQ(known, idleMark(product, session.serial, wanted));
    }
}

} // namespace
} // namespace Vonari
