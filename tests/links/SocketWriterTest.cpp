#include "links/SocketWriter.h"

#include "support/AskingThread.h"
#include "support/BytePattern.h"
#include "support/TcpPeer.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <memory>
#include <thread>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kWriterPatienceMs = 10000;
// More than the kernel buffers of both ends hold while the peer does not read.
constexpr qsizetype kWriterFloodBytes = 32 << 20;
constexpr size_t kWriterBlock = BlockQueue::kBlockBytes;

// A connected pair over 127.0.0.1: the server's end as the writer's socket, the client's end
// a TcpPeer. The test thread runs no Qt events once the pair stands, so Qt never touches the
// server's descriptor while a writer uses it.
class SocketPair
{
public:
    explicit SocketPair(bool peerReads = true)
    {
        server.listen(QHostAddress::LocalHost, 0);
        peer = std::make_unique<TcpPeer>(server.serverPort(), peerReads);
        if (server.waitForNewConnection(kWriterPatienceMs))
            accepted = server.nextPendingConnection();
    }

    SOCKET socket() const
    {
        return accepted ? static_cast<SOCKET>(accepted->socketDescriptor()) : INVALID_SOCKET;
    }

    QTcpServer server;
    std::unique_ptr<TcpPeer> peer;
    QTcpSocket* accepted = nullptr; // a child of the server
};

// Fills the socket until the writer waits for room.
void flood(SocketWriter& writer, const QByteArray& bytes)
{
    writer.enqueue(bytes.constData(), static_cast<size_t>(bytes.size()));
    ASSERT_TRUE(waitUntil([&] { return writer.blockedMicros() > 0; }, kWriterPatienceMs));
}

TEST(SocketWriterTest, QueuedBytesArriveWholeAndInOrderAcrossChunks)
{
    SocketPair pair;
    ASSERT_NE(pair.socket(), INVALID_SOCKET);
    SocketWriter writer(pair.socket(), Clock::steady());
    const QByteArray bytes = bytePattern(3 * kWriterBlock + 3392);
    writer.enqueue(bytes.constData(), static_cast<size_t>(bytes.size()));
    ASSERT_TRUE(pair.peer->waitForReceived(bytes.size()));
    EXPECT_EQ(pair.peer->received(), bytes);
    EXPECT_TRUE(writer.waitDrained(kWriterPatienceMs));
    EXPECT_TRUE(writer.waitDrained(0));
    EXPECT_EQ(writer.queuedBytes(), 0);
    EXPECT_FALSE(writer.isDead());
}

struct AppendCase
{
    const char* name;
    void (*append)(SocketWriter& writer);
    const char* sent;
};

constexpr AppendCase kAppends[] = {
    {"enqueue", [](SocketWriter& w) { w.enqueue("abc", 3); }, "abc"},
    {"enqueue of null", [](SocketWriter& w) { w.enqueue(nullptr, 3); }, ""},
    {"enqueue of nothing", [](SocketWriter& w) { w.enqueue("abc", 0); }, ""},
    {"framed", [](SocketWriter& w) { w.enqueueFramed("HDR", 3, "payload", 7); }, "HDRpayload"},
    {"framed, empty header", [](SocketWriter& w) { w.enqueueFramed("HDR", 0, "payload", 7); }, ""},
    {"framed, null header", [](SocketWriter& w) { w.enqueueFramed(nullptr, 3, "payload", 7); }, ""},
    {"framed, null payload", [](SocketWriter& w) { w.enqueueFramed("HDR", 3, nullptr, 7); }, "HDR"},
    {"framed, empty payload", [](SocketWriter& w) { w.enqueueFramed("HDR", 3, "payload", 0); }, "HDR"},
    {"gather",
     [](SocketWriter& w) {
         const SocketWriter::Piece pieces[] = {{"ab", 2}, {nullptr, 5}, {"cd", 0}, {"ef", 2}};
         w.enqueueGather(pieces, 4);
     },
     "abef"},
    {"gather of empty pieces",
     [](SocketWriter& w) {
         const SocketWriter::Piece pieces[] = {{nullptr, 1}, {"x", 0}};
         w.enqueueGather(pieces, 2);
     },
     ""},
    {"gather of no list", [](SocketWriter& w) { w.enqueueGather(nullptr, 3); }, ""},
};

TEST(SocketWriterTest, EachAppendSendsExactlyItsNonEmptyParts)
{
    SocketPair pair;
    SocketWriter writer(pair.socket(), Clock::steady());
    QByteArray expected;
    for (const AppendCase& item : kAppends) {
        SCOPED_TRACE(item.name);
        item.append(writer);
        // A marker after each case shows where its bytes end.
        writer.enqueue("|", 1);
        expected += QByteArray(item.sent) + '|';
        ASSERT_TRUE(pair.peer->waitForReceived(expected.size()));
        EXPECT_EQ(pair.peer->received(), expected);
    }
}

TEST(SocketWriterTest, WaitUntilQueuedBelowFollowsTheReader)
{
    constexpr int64_t kBudget = 1 << 20;
    SocketPair pair(false);
    SocketWriter writer(pair.socket(), Clock::steady());
    const QByteArray bytes = bytePattern(kWriterFloodBytes);
    ASSERT_NO_FATAL_FAILURE(flood(writer, bytes));
    EXPECT_FALSE(writer.waitUntilQueuedBelow(kBudget, 0));
    EXPECT_FALSE(writer.waitUntilQueuedBelow(kBudget, 50));
    EXPECT_GT(writer.queuedBytes(), kBudget);

    pair.peer->setReading(true);
    EXPECT_TRUE(writer.waitUntilQueuedBelow(kBudget, kWriterPatienceMs));
    ASSERT_TRUE(pair.peer->waitForReceived(bytes.size()));
    EXPECT_EQ(pair.peer->received(), bytes);
}

// A drain notice is the session's wake-up: it comes once, when the queue falls below the
// budget or the writer dies, and a later request replaces the one pending.
TEST(SocketWriterTest, ADrainNoticeComesOnceWhenTheQueueFallsBelowItsBudget)
{
    constexpr int64_t kBudget = 1 << 20;
    SocketPair pair(false);
    SocketWriter writer(pair.socket(), Clock::steady());
    std::atomic<int> early = 0;
    writer.noticeWhenQueuedBelow(kBudget, [&] { ++early; });
    EXPECT_EQ(early, 1) << "an empty queue is below any budget: the notice comes at once";

    ASSERT_NO_FATAL_FAILURE(flood(writer, bytePattern(kWriterFloodBytes)));
    std::atomic<int> replaced = 0;
    std::atomic<int> notices = 0;
    writer.noticeWhenQueuedBelow(kBudget, [&] { ++replaced; });
    writer.noticeWhenQueuedBelow(kBudget, [&] { ++notices; });
    EXPECT_EQ(notices, 0) << "the queue holds more than the budget";

    pair.peer->setReading(true);
    ASSERT_TRUE(waitUntil([&] { return notices > 0; }, kWriterPatienceMs));
    ASSERT_TRUE(writer.waitDrained(kWriterPatienceMs));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(early, 1);
}

TEST(SocketWriterTest, ADyingWriterGivesItsDrainNotice)
{
    SocketPair pair(false);
    SocketWriter writer(pair.socket(), Clock::steady());
    ASSERT_NO_FATAL_FAILURE(flood(writer, bytePattern(kWriterFloodBytes)));
    std::atomic<int> notices = 0;
    writer.noticeWhenQueuedBelow(1, [&] { ++notices; });
    pair.peer->close(); // with bytes unread: a reset
    ASSERT_TRUE(waitUntil([&] { return notices > 0; }, kWriterPatienceMs));
    EXPECT_TRUE(writer.isDead());
    EXPECT_EQ(notices, 1);
}

// A notice wakes a session, whose lock it takes: it runs with the writer's lock free, so that
// no lock is ever taken under the writer's. While it runs, on the writer's thread or at once on
// the caller's, the writer still answers another thread.
TEST(SocketWriterTest, ADrainNoticeRunsWithTheWritersLockFree)
{
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "given at once" : "given on the writer's thread");
        constexpr int64_t kBudget = 1 << 20;
        SocketPair pair(atOnce);
        SocketWriter writer(pair.socket(), Clock::steady());
        if (!atOnce) {
            ASSERT_NO_FATAL_FAILURE(flood(writer, bytePattern(kWriterFloodBytes)));
        }
        std::optional<AskingThread> asking; // joined here, once the notice has returned
        std::atomic<bool> answered = false;
        std::atomic<int> notices = 0;
        writer.noticeWhenQueuedBelow(kBudget, [&] {
            asking.emplace([&] { writer.queuedBytes(); });
            answered = asking->answeredWithin(kWriterPatienceMs);
            ++notices;
        });
        pair.peer->setReading(true);
        EXPECT_TRUE(waitUntil([&] { return notices > 0; }, 2 * kWriterPatienceMs));
        EXPECT_TRUE(answered);
    }
}

TEST(SocketWriterTest, StopJoinsTheThreadWhileTheSocketIsFullAndIgnoresLaterAppends)
{
    SocketPair pair(false);
    const int threadsBefore = threadCount();
    SocketWriter writer(pair.socket(), Clock::steady());
    EXPECT_EQ(threadCount(), threadsBefore + 1);
    ASSERT_NO_FATAL_FAILURE(flood(writer, bytePattern(kWriterFloodBytes)));

    writer.stop();
    EXPECT_TRUE(threadsReturnTo(threadsBefore));
    const int64_t queued = writer.queuedBytes();
    EXPECT_GT(queued, 0);
    writer.enqueue("late", 4);
    const SocketWriter::Piece piece{"late", 4};
    writer.enqueueGather(&piece, 1);
    writer.enqueueFramed("late", 4, nullptr, 0);
    EXPECT_EQ(writer.queuedBytes(), queued);
    EXPECT_FALSE(writer.waitDrained(kWriterPatienceMs)); // returns at once: nothing will drain
    writer.stop();
}

// The writer learns of a vanished peer from its send, never from a SIGPIPE (TcpPeer keeps its
// default action, which would end this test binary).
TEST(SocketWriterTest, AResetWakesTheWaiterAndKillsTheWriter)
{
    SocketPair pair(false);
    SocketWriter writer(pair.socket(), Clock::steady());
    ASSERT_NO_FATAL_FAILURE(flood(writer, bytePattern(kWriterFloodBytes)));
    std::atomic<int> drained = -1;
    std::thread waiter([&] { drained = writer.waitUntilQueuedBelow(1, kWriterPatienceMs); });
    pair.peer->close(); // with bytes unread: a reset
    waiter.join();

    EXPECT_EQ(drained, 1);
    EXPECT_TRUE(writer.isDead());
    EXPECT_EQ(writer.queuedBytes(), 0);
    // A dead writer keeps what it is given, unsent.
    writer.enqueue("late", 4);
    EXPECT_EQ(writer.queuedBytes(), 4);
}

TEST(SocketWriterTest, SendingAfterAnOrderlyCloseKillsTheWriter)
{
    SocketPair pair;
    SocketWriter writer(pair.socket(), Clock::steady());
    writer.enqueue("hello", 5);
    ASSERT_TRUE(pair.peer->waitForReceived(5));
    pair.peer->close(); // everything read: an orderly close

    const QByteArray bytes = bytePattern(8 << 20);
    writer.enqueue(bytes.constData(), static_cast<size_t>(bytes.size()));
    ASSERT_TRUE(waitUntil([&] { return writer.isDead(); }, kWriterPatienceMs));
    EXPECT_EQ(writer.queuedBytes(), 0);
    EXPECT_TRUE(writer.waitDrained(0));
}

// Stages the stream's bytes from the given offset into the block, as a staging buffer does.
void stageInto(BlockQueue::Block& block, const QByteArray& stream, qsizetype from, size_t length)
{
    std::memcpy(block.get(), stream.constData() + from, length);
}

TEST(SocketWriterTest, BlocksHandedOverWhileTheWriterSendsArriveWholeAndInOrder)
{
    SocketPair pair;
    SocketWriter writer(pair.socket(), Clock::steady());
    // Whole blocks, short ones that go into the last block's room, and copies between them.
    constexpr size_t kLengths[] = {kWriterBlock, kWriterBlock, 5'000, kWriterBlock, 300, 40'000, kWriterBlock, 1};
    constexpr int kRounds = 40;
    size_t total = 0;
    for (size_t length : kLengths)
        total += length;
    const QByteArray stream = bytePattern(qsizetype(total * kRounds + kRounds));
    BlockQueue::Block block = BlockQueue::makeBlock();
    qsizetype from = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t length : kLengths) {
            stageInto(block, stream, from, length);
            writer.enqueueBlock(block, length);
            ASSERT_TRUE(block);
            // Overwriting what came back must never reach the peer: the writer keeps its own.
            std::memset(block.get(), 0x7f, kWriterBlock);
            from += qsizetype(length);
        }
        writer.enqueue(stream.constData() + from, 1);
        ++from;
    }
    ASSERT_TRUE(pair.peer->waitForReceived(stream.size()));
    EXPECT_EQ(pair.peer->received(), stream);
    EXPECT_TRUE(writer.waitDrained(kWriterPatienceMs));
    EXPECT_FALSE(writer.isDead());
}

TEST(SocketWriterTest, AWriterStoppedWithBlocksQueuedIgnoresLaterHandOvers)
{
    SocketPair pair(false);
    const int threadsBefore = threadCount();
    SocketWriter writer(pair.socket(), Clock::steady());
    const QByteArray stream = bytePattern(qsizetype(kWriterBlock));
    BlockQueue::Block block = BlockQueue::makeBlock();
    stageInto(block, stream, 0, kWriterBlock);
    // Whole blocks until the socket is full and more wait behind it. The writer counts its time
    // blocked only once a wait for room ends, so the queue may stand full for a while first.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (writer.queuedBytes() < int64_t(64 * kWriterBlock))
                writer.enqueueBlock(block, kWriterBlock);
            return writer.blockedMicros() > 0 && writer.queuedBytes() >= int64_t(4 * kWriterBlock);
        },
        kWriterPatienceMs));

    writer.stop();
    EXPECT_TRUE(threadsReturnTo(threadsBefore));
    const int64_t queued = writer.queuedBytes();
    EXPECT_GE(queued, int64_t(4 * kWriterBlock));
    const char* const kept = block.get();
    writer.enqueueBlock(block, kWriterBlock);
    EXPECT_EQ(block.get(), kept);
    EXPECT_EQ(writer.queuedBytes(), queued);
    EXPECT_FALSE(writer.waitDrained(kWriterPatienceMs));
}

// A session sends an update only once the queue is below its budget. With a peer that stops
// reading, the writer then holds no more than the budget, one update and a block or two, however
// long the session goes on: the blocks it sent come back as spares rather than new ones.
TEST(SocketWriterTest, APeerThatStopsReadingLeavesTheMemoryBoundedByTheBudget)
{
    constexpr int64_t kBudget = 1 << 20;
    constexpr size_t kUpdateBlocks = 5;
    constexpr int kStalledUpdates = 20;
    SocketPair pair;
    SocketWriter writer(pair.socket(), Clock::steady());
    const QByteArray stream = bytePattern(qsizetype(kWriterBlock));
    BlockQueue::Block block = BlockQueue::makeBlock();
    const auto sendUpdate = [&] {
        for (size_t i = 0; i < kUpdateBlocks; ++i) {
            stageInto(block, stream, 0, kWriterBlock);
            writer.enqueueBlock(block, i + 1 < kUpdateBlocks ? kWriterBlock : kWriterBlock / 2);
        }
    };
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(writer.waitUntilQueuedBelow(kBudget, kWriterPatienceMs));
        sendUpdate();
    }
    ASSERT_TRUE(writer.waitDrained(kWriterPatienceMs));

    pair.peer->setReading(false);
    int stalled = 0;
    while (stalled < kStalledUpdates) {
        if (writer.waitUntilQueuedBelow(kBudget, 20))
            sendUpdate();
        else
            ++stalled;
    }
    EXPECT_TRUE(writer.blockedMicros() > 0);
    EXPECT_GE(writer.queuedBytes(), kBudget);
    EXPECT_LE(writer.heldBytes(), kBudget + int64_t((kUpdateBlocks + 2) * kWriterBlock));
}

} // namespace
} // namespace Vonari
