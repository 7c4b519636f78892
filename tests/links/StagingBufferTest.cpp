#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

// The literal sizes in the tables below rest on a block of 102400 bytes: 250000 is two blocks and
// 45200 over.
constexpr int64_t kStagingBlock = IBuffer::kStagingBlockBytes;

// A transport that records every push it is offered and can go away, refuse, or die mid-push.
class RecordingBuffer final : public StagingBuffer
{
public:
    explicit RecordingBuffer(int byteOrder = ILink::BigEndian)
        : StagingBuffer(byteOrder)
    {
    }

    bool isOpen() const override { return open; }

    // Joins the pushes in order, so one comparison finds bytes lost, repeated or out of order
    // wherever the block ends fell.
    QByteArray pushedBytes() const
    {
        QByteArray all;
        for (const QByteArray& push : pushes)
            all += push;
        return all;
    }

    // A test may flip these between calls, since isOpen and pushOn read them afresh each time.
    bool open = true;
    bool accepts = true;
    bool closesOnPush = false;
    std::vector<QByteArray> pushes;

protected:
    bool pushOn(const char* data, int64_t length) override
    {
        // The QByteArray copies the bytes, so the record stays as it was when the block is filled
        // again.
        pushes.emplace_back(data, static_cast<qsizetype>(length));
        if (closesOnPush)
            open = false;
        return accepts;
    }
};

// The pattern repeats only every 251 bytes, which does not divide the block size, so two
// neighbouring blocks differ and a swapped or repeated one shows up.
QByteArray stagedPattern(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 13 % 251);
    return bytes;
}

// The assertion ends only this helper, not the test that called it. It expects the whole length
// back, so the transport must still be open.
void stage(RecordingBuffer& buffer, const QByteArray& bytes)
{
    ASSERT_EQ(buffer.writeRawData(bytes.constData(), static_cast<int>(bytes.size())), bytes.size());
}

TEST(StagingBufferTest, PutStraddlingTheBlockEndSplitsTheValueAcrossTwoPushes)
{
    struct StraddleCase
    {
        int byteOrder;
        char firstByte;
        char secondByte;
    };
    constexpr StraddleCase cases[] = {
        {ILink::BigEndian, 0x01, 0x02},
        {ILink::LittleEndian, 0x02, 0x01},
    };
    for (const StraddleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte order " << c.byteOrder);
        RecordingBuffer buffer(c.byteOrder);
        // Leaves room for one byte, so the two-byte value has to split: in big-endian order 0x01
        // ends the first block and 0x02 starts the next.
        const QByteArray filler = stagedPattern(kStagingBlock - 1);
        stage(buffer, filler);
        ASSERT_TRUE(buffer.pushes.empty());

        buffer.put(uint16_t{0x0102});

        ASSERT_EQ(buffer.pushes.size(), 1u);
        EXPECT_EQ(buffer.pushes[0], filler + c.firstByte);
        EXPECT_EQ(buffer.stagedBytes(), 1);
        // The total covers both the 102400 bytes already pushed and the one still staged.
        EXPECT_EQ(buffer.totalBytes(), kStagingBlock + 1);
        buffer.flush();
        ASSERT_EQ(buffer.pushes.size(), 2u);
        EXPECT_EQ(buffer.pushes[1], QByteArray(1, c.secondByte));
    }
}

// After 102398 staged bytes the two-byte put fills the block exactly, yet nothing is pushed. Only
// the next put finds no room, pushes the full block and stages its own byte in the emptied one.
TEST(StagingBufferTest, PutThatFillsTheBlockWaitsForTheNextByteToPush)
{
    RecordingBuffer buffer;
    stage(buffer, stagedPattern(kStagingBlock - 2));
    buffer.put(uint16_t{0x0102});
    EXPECT_TRUE(buffer.pushes.empty());
    EXPECT_EQ(buffer.stagedBytes(), kStagingBlock);

    buffer.put(uint8_t{0x03});
    ASSERT_EQ(buffer.pushes.size(), 1u);
    EXPECT_EQ(buffer.pushes[0].size(), kStagingBlock);
    EXPECT_EQ(buffer.stagedBytes(), 1);
}

TEST(StagingBufferTest, WriteRawDataPushesEveryFullBlockAndStagesTheRest)
{
    struct RawCase
    {
        int alreadyStaged;
        int length;
        size_t fullBlocks;
        int64_t staged; // afterwards
    };
    // In the third case, 100 bytes are staged already, so the first 102300 of the write fill the
    // block and push it, and the last 100 stay staged.
    constexpr RawCase cases[] = {
        {0, 250000, 2, 45200},
        {0, 204800, 2, 0},   // a full last block goes at once
        {100, 102400, 1, 100},
        {0, 1, 0, 1},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alreadyStaged << " staged, write " << c.length);
        RecordingBuffer buffer;
        const QByteArray before = stagedPattern(c.alreadyStaged);
        const QByteArray bytes = stagedPattern(c.length);
        stage(buffer, before);

        EXPECT_EQ(buffer.writeRawData(bytes.constData(), c.length), c.length);

        ASSERT_EQ(buffer.pushes.size(), c.fullBlocks);
        for (const QByteArray& push : buffer.pushes)
            EXPECT_EQ(push.size(), kStagingBlock);
        EXPECT_EQ(buffer.stagedBytes(), c.staged);
        EXPECT_EQ(buffer.totalBytes(), c.alreadyStaged + c.length);
        // Sends the partly filled last block too, so that the pushes can be compared with the
        // whole stream. Where nothing is left staged it adds no push.
        buffer.flush();
        EXPECT_EQ(buffer.pushedBytes(), before + bytes);
    }
}

// A zero length, a negative length and a null pointer each return 0 and leave the buffer as it
// was.
TEST(StagingBufferTest, WriteRawDataOfNothingStagesNothing)
{
    RecordingBuffer buffer;
    const char byte = 1;
    EXPECT_EQ(buffer.writeRawData(&byte, 0), 0);
    EXPECT_EQ(buffer.writeRawData(&byte, -1), 0);
    EXPECT_EQ(buffer.writeRawData(nullptr, 1), 0);
    EXPECT_EQ(buffer.totalBytes(), 0);
}

// A whole write leaves nothing staged: full blocks go on as they fill, then the rest.
TEST(StagingBufferTest, WriteAllPushesEveryByteBeforeReturning)
{
    struct WholeCase
    {
        int alreadyStaged;
        int length;
        std::vector<int64_t> pushes;
    };
    // 100 staged bytes and 102300 written make exactly one block, with no empty push after it. The
    // last case writes nothing, but the 7 bytes staged earlier must still go out.
    const WholeCase cases[] = {
        {0, 250000, {kStagingBlock, kStagingBlock, 45200}},
        {0, 204800, {kStagingBlock, kStagingBlock}},
        {100, 102300, {kStagingBlock}},
        {7, 0, {7}},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alreadyStaged << " staged, write " << c.length);
        RecordingBuffer buffer;
        const QByteArray before = stagedPattern(c.alreadyStaged);
        const QByteArray bytes = stagedPattern(c.length);
        stage(buffer, before);

        buffer.writeAll(bytes.constData(), c.length);

        std::vector<int64_t> pushes;
        for (const QByteArray& push : buffer.pushes)
            pushes.push_back(push.size());
        EXPECT_EQ(pushes, c.pushes);
        EXPECT_EQ(buffer.stagedBytes(), 0);
        EXPECT_EQ(buffer.pushedBytes(), before + bytes);
    }
}

TEST(StagingBufferTest, FlushPushesOnlyWhenSomethingIsStaged)
{
    RecordingBuffer buffer;
    buffer.flush();
    EXPECT_TRUE(buffer.pushes.empty());

    buffer.put(uint32_t{7});
    buffer.flush();
    // The first flush emptied the block, so this one must not add an empty push.
    buffer.flush();
    ASSERT_EQ(buffer.pushes.size(), 1u);
    EXPECT_EQ(buffer.stagedBytes(), 0);
    EXPECT_EQ(buffer.totalBytes(), 4);
}

TEST(StagingBufferTest, ResetForgetsStagedAndPushedBytes)
{
    RecordingBuffer buffer;
    // Pushes one block and leaves 10 bytes staged, so both counts are above zero before the reset.
    stage(buffer, stagedPattern(kStagingBlock + 10));
    buffer.reset();
    EXPECT_EQ(buffer.stagedBytes(), 0);
    EXPECT_EQ(buffer.totalBytes(), 0);
}

// A dead link must never stage past its block: whatever it is given once the transport
// has gone is dropped.
TEST(StagingBufferTest, GoneTransportDropsPutsAndStagedBytes)
{
    RecordingBuffer buffer;
    stage(buffer, stagedPattern(kStagingBlock - 1));
    buffer.open = false;

    // Only one byte of room is left, so these 80 bytes would run past the end of the block if a
    // put staged them regardless of the transport.
    for (int i = 0; i < 10; ++i)
        buffer.put(uint64_t{0x0102030405060708});

    EXPECT_TRUE(buffer.pushes.empty());
    EXPECT_EQ(buffer.stagedBytes(), 0);
    EXPECT_EQ(buffer.totalBytes(), 0);
}

TEST(StagingBufferTest, GoneTransportDropsRawWrites)
{
    RecordingBuffer buffer;
    buffer.open = false;
    const QByteArray bytes = stagedPattern(250000);
    EXPECT_EQ(buffer.writeRawData(bytes.constData(), static_cast<int>(bytes.size())), 0);
    EXPECT_TRUE(buffer.pushes.empty());
    EXPECT_EQ(buffer.stagedBytes(), 0);
}

TEST(StagingBufferTest, FlushAfterTheTransportWentDropsTheStagedBytes)
{
    RecordingBuffer buffer;
    buffer.put(uint32_t{7});
    buffer.open = false;
    buffer.flush();
    EXPECT_TRUE(buffer.pushes.empty());
    EXPECT_EQ(buffer.stagedBytes(), 0);
}

TEST(StagingBufferTest, TransportDyingOnAPushDropsTheRestOfTheWrite)
{
    RecordingBuffer buffer;
    buffer.closesOnPush = true;
    const QByteArray bytes = stagedPattern(250000);
    // The first full block is pushed and closes the transport, and the other 147600 bytes are
    // dropped. The write returns 0 although 102400 bytes went out, while totalBytes still counts
    // them.
    EXPECT_EQ(buffer.writeRawData(bytes.constData(), static_cast<int>(bytes.size())), 0);
    ASSERT_EQ(buffer.pushes.size(), 1u);
    EXPECT_EQ(buffer.stagedBytes(), 0);
    EXPECT_EQ(buffer.totalBytes(), kStagingBlock);
}

TEST(StagingBufferTest, RefusedPushFreesTheBlockWithoutCountingIt)
{
    RecordingBuffer buffer;
    buffer.accepts = false;
    const QByteArray bytes = stagedPattern(250000);
    // A refusal with the transport still open is not an error to the caller: the write reports its
    // full length. Both refused blocks are lost and left out of the total, so only the 45200
    // staged bytes count.
    EXPECT_EQ(buffer.writeRawData(bytes.constData(), static_cast<int>(bytes.size())), 250000);
    EXPECT_EQ(buffer.pushes.size(), 2u);
    EXPECT_EQ(buffer.stagedBytes(), 45200);
    EXPECT_EQ(buffer.totalBytes(), 45200);
}

// A transport that keeps each staged block itself, as the TCP link's writer does, and leaves a
// fresh one in its place.
class BlockTakingBuffer final : public StagingBuffer
{
public:
    BlockTakingBuffer() : StagingBuffer(ILink::BigEndian) {}

    bool isOpen() const override { return true; }

    QByteArray pushedBytes() const
    {
        QByteArray all;
        for (const Taken& push : taken)
            all += QByteArray(push.block.get(), static_cast<qsizetype>(push.length));
        return all;
    }

    struct Taken
    {
        std::unique_ptr<char[]> block;
        int64_t length;
    };
    std::vector<Taken> taken;

protected:
    // Blocks are expected through pushBlock. Bytes that came this way would be missing from taken,
    // and the refusal would keep them out of the total.
    bool pushOn(const char*, int64_t) override { return false; }
    bool pushBlock(std::unique_ptr<char[]>& block, int64_t length) override
    {
        // The block comes by reference, so the exchange takes ownership and puts a new one in its
        // place in a single step. The buffer never holds a null block to write into.
        taken.push_back({std::exchange(block, std::make_unique<char[]>(kStagingBlock)), length});
        return true;
    }
};

TEST(StagingBufferTest, ABlockTakenByTheTransportIsNeverWrittenAgain)
{
    BlockTakingBuffer buffer;
    const QByteArray bytes = stagedPattern(250000);
    ASSERT_EQ(buffer.writeRawData(bytes.constData(), 250000), 250000);
    buffer.put(uint16_t{0x0102});
    buffer.flush();

    ASSERT_EQ(buffer.taken.size(), 3u);
    // The third block holds the 45200 bytes left over and the two of the put. Had the buffer gone
    // on writing into a block already taken, the earlier bytes would be overwritten here.
    EXPECT_EQ(buffer.pushedBytes(), bytes + QByteArray("\x01\x02", 2));
    EXPECT_EQ(buffer.totalBytes(), 250002);
    EXPECT_EQ(buffer.stagedBytes(), 0);
}

// Bytes filled in place join the stream as written ones do: after what is staged, a full block
// going on at once, and never more than the room lent.
TEST(StagingBufferTest, RoomFilledInPlaceJoinsTheStreamLikeWrittenBytes)
{
    BlockTakingBuffer buffer;
    buffer.put(uint32_t{0x0A0B0C0D});
    std::span<char> room = buffer.stagingRoom();
    ASSERT_EQ(int64_t(room.size()), kStagingBlock - 4);
    const QByteArray filled = stagedPattern(int(kStagingBlock - 4));
    std::memcpy(room.data(), filled.constData(), room.size());
    // Claims four bytes more than the 102396 lent. The excess has to be ignored, and the block,
    // now full, goes on without a flush.
    buffer.commitStaged(kStagingBlock);
    ASSERT_EQ(buffer.taken.size(), 1u);

    room = buffer.stagingRoom();
    ASSERT_EQ(int64_t(room.size()), kStagingBlock);
    // The room must lie in the fresh block, or filling it would change bytes the transport already
    // owns.
    EXPECT_NE(room.data(), buffer.taken[0].block.get());
    std::memcpy(room.data(), "xyz", 3);
    buffer.commitStaged(3);
    // A negative count must leave the three staged bytes alone.
    buffer.commitStaged(-5);
    EXPECT_EQ(buffer.stagedBytes(), 3);
    buffer.flush();

    EXPECT_EQ(buffer.pushedBytes(),
              QByteArray("\x0A\x0B\x0C\x0D", 4) + filled + QByteArray("xyz"));
    EXPECT_EQ(buffer.totalBytes(), kStagingBlock + 3);
}

TEST(StagingBufferTest, ABlockFilledByPutsGoesOnBeforeRoomIsLent)
{
    RecordingBuffer buffer;
    // 12800 puts of eight bytes fill the block exactly, and it stays staged because no further
    // byte follows.
    for (int64_t i = 0; i < kStagingBlock / 8; ++i)
        buffer.put(uint64_t(i));
    ASSERT_TRUE(buffer.pushes.empty());
    // With the block full there is no room to lend, so asking for some has to push it first and
    // then lend a whole empty block.
    EXPECT_EQ(int64_t(buffer.stagingRoom().size()), kStagingBlock);
    EXPECT_EQ(buffer.pushes.size(), 1u);
    EXPECT_EQ(buffer.stagedBytes(), 0);
}

TEST(StagingBufferTest, GoneTransportLendsNoRoomAndDropsTheStagedBytes)
{
    RecordingBuffer buffer;
    buffer.put(uint32_t{7});
    buffer.open = false;
    // An empty span tells the caller that there is nowhere to write. The four bytes staged while
    // the transport was open are dropped by the same call.
    EXPECT_TRUE(buffer.stagingRoom().empty());
    EXPECT_EQ(buffer.stagedBytes(), 0);
    EXPECT_TRUE(buffer.pushes.empty());
}

} // namespace
} // namespace Vonari
