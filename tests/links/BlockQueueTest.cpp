#include "links/BlockQueue.h"

#include "support/BytePattern.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstring>

namespace Vonari {
namespace {

constexpr size_t kBlock = BlockQueue::kBlockBytes;

// Everything unread, read out the way the writer does: a block's front at a time.
QByteArray drain(BlockQueue& queue)
{
    QByteArray all;
    while (!queue.isEmpty()) {
        const std::span<const char> front = queue.front();
        EXPECT_LE(front.size(), kBlock);
        all.append(front.data(), qsizetype(front.size()));
        queue.consume(front.size());
    }
    return all;
}

// A staged block as a staging buffer hands it over: its first length bytes are the stream's next.
BlockQueue::Block stagedBlock(const QByteArray& stream, qsizetype from, size_t length)
{
    BlockQueue::Block block = BlockQueue::makeBlock();
    std::memcpy(block.get(), stream.constData() + from, length);
    return block;
}

struct PushCase
{
    const char* name;
    size_t queuedBefore; // appended by copy first
    size_t length;       // then handed over
    bool blockTaken;     // the caller got a different block back
};

constexpr PushCase kPushes[] = {
    {"a full block on an empty queue", 0, kBlock, true},
    {"a short block on an empty queue", 0, 10, true},
    {"a short push that fits the last block's room is copied there", 1000, 500, false},
    {"a push that fills the last block's room exactly is copied", 1000, kBlock - 1000, false},
    {"a push one byte over the room is taken whole", 1000, kBlock - 999, true},
    {"a full block behind a full one", kBlock, kBlock, true},
};

TEST(BlockQueueTest, AHandOverTakesTheBlockOrCopiesIntoTheRoomAndKeepsTheOrder)
{
    for (const PushCase& c : kPushes) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = bytePattern(qsizetype(c.queuedBefore + c.length));
        BlockQueue queue;
        queue.append(stream.constData(), c.queuedBefore);
        BlockQueue::Block block = stagedBlock(stream, qsizetype(c.queuedBefore), c.length);
        const char* const handed = block.get();

        queue.handOver(block, c.length);

        ASSERT_TRUE(block);
        EXPECT_EQ(block.get() != handed, c.blockTaken);
        EXPECT_EQ(queue.unreadBytes(), stream.size());
        // What the caller stages next must not show up in the queue.
        std::memset(block.get(), 0x7f, kBlock);
        EXPECT_EQ(drain(queue), stream);
    }
}

TEST(BlockQueueTest, NothingIsQueuedForAnEmptyHandOverOrANullBlock)
{
    BlockQueue queue;
    BlockQueue::Block block = BlockQueue::makeBlock();
    const char* const kept = block.get();
    queue.handOver(block, 0);
    EXPECT_EQ(block.get(), kept);
    BlockQueue::Block none;
    queue.handOver(none, 100);
    EXPECT_FALSE(none);
    queue.append(nullptr, 100);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.heldBlocks(), 0u);
}

TEST(BlockQueueTest, BytesStayWhereTheyAreWhileMoreAreQueuedBehindThem)
{
    const QByteArray stream = bytePattern(3 * kBlock);
    BlockQueue queue;
    queue.append(stream.constData(), 100);
    const std::span<const char> front = queue.front();
    // The ring of blocks grows several times over while the first bytes wait to be sent.
    for (qsizetype from = 100; from < stream.size(); from += 7) {
        const size_t length = size_t(std::min<qsizetype>(7, stream.size() - from));
        queue.append(stream.constData() + from, length);
    }
    EXPECT_EQ(queue.front().data(), front.data());
    EXPECT_EQ(QByteArray(front.data(), 100), stream.first(100));
    EXPECT_EQ(drain(queue), stream);
}

TEST(BlockQueueTest, ReadBlocksComeBackAsSparesAndClearKeepsThem)
{
    const QByteArray stream = bytePattern(4 * kBlock);
    BlockQueue queue;
    for (int i = 0; i < 4; ++i) {
        BlockQueue::Block block = stagedBlock(stream, qsizetype(i * kBlock), kBlock);
        queue.handOver(block, kBlock);
    }
    // Four queued, and the four spares the hand-overs gave back are the caller's.
    EXPECT_EQ(queue.heldBlocks(), 4u);
    queue.consume(kBlock + 10);
    EXPECT_EQ(queue.unreadBytes(), 3 * kBlock - 10);
    EXPECT_EQ(queue.front().size(), kBlock - 10);
    EXPECT_EQ(queue.heldBlocks(), 4u);

    // A hand-over now takes its spare from the pool: nothing new is held.
    BlockQueue::Block block = stagedBlock(stream, 0, kBlock);
    queue.handOver(block, kBlock);
    EXPECT_EQ(queue.heldBlocks(), 4u);

    queue.clear();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(queue.front().empty());
    EXPECT_EQ(queue.heldBlocks(), 4u);
    queue.append(stream.constData(), 3 * kBlock);
    EXPECT_EQ(queue.heldBlocks(), 4u);
    EXPECT_EQ(drain(queue), stream.first(3 * kBlock));
}

// Short pushes cannot each hold a block: any two neighbouring blocks hold more than a block.
TEST(BlockQueueTest, RunsOfShortPushesHoldAboutTheirOwnSize)
{
    constexpr size_t kLengths[] = {10, 60'000, 50'000, 3, kBlock, 90'000, 20'000, 1, 70'000};
    size_t total = 0;
    for (int round = 0; round < 20; ++round) {
        for (size_t length : kLengths)
            total += length;
    }
    const QByteArray stream = bytePattern(qsizetype(total));
    BlockQueue queue;
    qsizetype from = 0;
    for (int round = 0; round < 20; ++round) {
        for (size_t length : kLengths) {
            BlockQueue::Block block = stagedBlock(stream, from, length);
            queue.handOver(block, length);
            from += qsizetype(length);
        }
    }
    EXPECT_LE(queue.heldBlocks(), 2 * total / kBlock + 2);
    EXPECT_EQ(drain(queue), stream);
}

} // namespace
} // namespace Vonari
