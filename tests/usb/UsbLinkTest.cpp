#include "usb/UsbLogCapture.h"
#include "usb/UsbSessionFixture.h"

#include "support/BytePattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace Vonari {
namespace {

class UsbLinkTest : public UsbSessionFixture
{
protected:
    UsbLinkTest()
    {
        session = open();
        pipe->clearWrites();
    }

    // The client's bytes, as Data frames.
    void send(std::string_view bytes) { feed(usbFrame(kData, bytes)); }

    std::vector<std::string> payloads()
    {
        std::vector<std::string> sent;
        for (const UsbFrameRecord& frame : frames()) {
            EXPECT_EQ(frame.type, kData);
            sent.push_back(frame.payload);
        }
        return sent;
    }

    UsbLogLevelScope quiet{0};
    UsbLink* session = nullptr;
};

TEST_F(UsbLinkTest, ReadsBigEndianAndWritesLittleEndianUntilTold)
{
    struct Case
    {
        const char* name;
        int order; // -1: as made
        uint16_t read;
        std::string written;
    };
    const Case cases[] = {
        {"as made", -1, 0x0102, "\x02\x01"},
        {"little-endian", ILink::LittleEndian, 0x0201, "\x02\x01"},
        {"big-endian", ILink::BigEndian, 0x0102, "\x01\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipe->clearWrites();
        if (c.order >= 0)
            session->setByteOrder(c.order);
        EXPECT_EQ(session->byteOrder(), c.order >= 0 ? c.order : int(ILink::LittleEndian));
        send("\x01\x02");
        uint16_t value = 0;
        session->stream().read(value);
        EXPECT_EQ(value, c.read);
        session->buffer().put(uint16_t{0x0102});
        session->flush();
        EXPECT_EQ(payloads(), std::vector<std::string>{c.written});
    }
}

TEST_F(UsbLinkTest, ReadsTakeWhatHasArrivedAndNeverWait)
{
    send("abcdef");
    EXPECT_EQ(session->bytesAvailable(), 6);
    char bytes[8] = {};
    EXPECT_EQ(session->peek(bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "ab");
    EXPECT_EQ(session->read(bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(session->readAll(), QByteArray("def"));
    EXPECT_EQ(session->read(bytes, 8), 0);
    EXPECT_EQ(session->read(nullptr, 8), 0);
    EXPECT_EQ(session->peek(bytes, 0), 0);

    // A value whose bytes have not all arrived counts the missing ones as 0.
    send("\xAB");
    uint16_t value = 1;
    session->stream().read(value);
    EXPECT_EQ(value, 0xAB00);

    send(std::string(600, 's'));
    EXPECT_EQ(session->stream().skipRawData(1000), 600);
    EXPECT_EQ(session->bytesAvailable(), 0);
}

TEST_F(UsbLinkTest, FullBlocksLeaveAsTheyFillAndTheRestAtAFlush)
{
    const QByteArray bytes = bytePattern(300'000);
    const int64_t block = IBuffer::kStagingBlockBytes;
    ASSERT_EQ(session->buffer().writeRawData(bytes.constData(), int(bytes.size())), bytes.size());
    EXPECT_EQ(payloads(), (std::vector<std::string>{bytes.mid(0, block).toStdString(),
                                                    bytes.mid(block, block).toStdString()}));
    EXPECT_EQ(session->buffer().stagedBytes(), 95'200);
    EXPECT_EQ(session->buffer().totalBytes(), 300'000);

    pipe->clearWrites();
    session->flush();
    EXPECT_EQ(payloads(), std::vector<std::string>{bytes.mid(2 * block).toStdString()});

    // A write sends everything at once.
    pipe->clearWrites();
    ASSERT_EQ(session->write(bytes.constData(), bytes.size()), bytes.size());
    EXPECT_EQ(payloads(), (std::vector<std::string>{bytes.mid(0, block).toStdString(),
                                                    bytes.mid(block, block).toStdString(),
                                                    bytes.mid(2 * block).toStdString()}));
    EXPECT_EQ(session->buffer().stagedBytes(), 0);
    EXPECT_EQ(session->write(bytes.constData(), 0), 0);
}

TEST_F(UsbLinkTest, StatsAreTheStagedBytesAndThePipesQueue)
{
    pipe->setQueuedBytes(1000);
    session->buffer().put(uint32_t{7});
    LinkStats stats;
    session->stats(stats);
    EXPECT_EQ(stats.queuedBytes, 1004);
    EXPECT_EQ(stats.capacityBytes, FakeUsbPipe::kCapacityBytes);
    EXPECT_EQ(stats.outstandingBytes, 1004);
    EXPECT_EQ(stats.rttMicros, 0);
    EXPECT_EQ(stats.sendRate, 0);
    EXPECT_EQ(stats.blockedMicros, 0);
    EXPECT_EQ(stats.congestionWindow, 0);

    session->detach();
    session->stats(stats);
    EXPECT_EQ(stats.queuedBytes, 0);
    EXPECT_EQ(stats.capacityBytes, 0);
    EXPECT_EQ(stats.outstandingBytes, 0);
    EXPECT_EQ(session->buffer().totalBytes(), 0);
}

TEST_F(UsbLinkTest, WaitsEndWhenTheirConditionComes)
{
    auto readable = std::async(std::launch::async, [&] { return session->waitForReadyRead(5000); });
    send("x");
    ASSERT_EQ(readable.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(readable.get());
    EXPECT_TRUE(session->waitForReadyRead(0));

    pipe->setQueuedBytes(2'000'000);
    EXPECT_FALSE(session->waitUntilQueuedBelow(1'000'000, 0));
    auto drained =
        std::async(std::launch::async, [&] { return session->waitUntilQueuedBelow(1'000'000, 5000); });
    pipe->completeSends();
    ASSERT_EQ(drained.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(drained.get());
    EXPECT_TRUE(session->waitForBytesWritten(0));
}

// Flow control waits for room under its budget: the wait ends once the pipe's queue falls below
// it, while bytes are still queued, and at once when the pipe stops.
TEST_F(UsbLinkTest, AWaitUnderABudgetEndsBeforeThePipesQueueIsEmpty)
{
    pipe->setQueuedBytes(2'000'000);
    auto below =
        std::async(std::launch::async, [&] { return session->waitUntilQueuedBelow(1'000'000, 5000); });
    pipe->setQueuedBytes(999'999);
    ASSERT_EQ(below.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(below.get());

    pipe->setQueuedBytes(2'000'000);
    auto stopped =
        std::async(std::launch::async, [&] { return session->waitUntilQueuedBelow(1'000'000, 5000); });
    pipe->stop();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
}

// A pipe that stopped running with its queue full frees no room; until its end reaches the
// manager, a push must not wait out the pipe's whole room wait for it.
TEST_F(UsbLinkTest, APushOntoAFullPipeThatStoppedIsDroppedAtOnce)
{
    pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
    pipe->stop();
    const auto start = std::chrono::steady_clock::now();
    const CapturedStreams streams = captureStreams([&] { session->write("lost", 4); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, IUsbPipe::kRoomWait / 2);
    EXPECT_EQ(streams.out, "");
    EXPECT_TRUE(pipe->writes().empty());
    EXPECT_EQ(session->buffer().stagedBytes(), 0);
}

// A push into a full queue sleeps in one wait on the manager's clock, bounded by the room wait
// from when it found no room, and goes out as soon as the queue drains: it does not look again
// and again meanwhile.
TEST_F(UsbLinkTest, APushWaitsForRoomInOneWaitThatTheDrainEnds)
{
    pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
    const int64_t bound = clock.nowNs() + std::chrono::nanoseconds(IUsbPipe::kRoomWait).count();
    auto pushed = std::async(std::launch::async, [&] { return session->write("x", 1); });
    const bool waited = clock.awaitDeadline(bound);
    pipe->completeSends();
    ASSERT_EQ(pushed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waited);
    EXPECT_EQ(pushed.get(), 1);
    EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kData, "x"}}));
    EXPECT_TRUE(session->isConnected());
}

// The client decodes one unbroken stream: a Data frame that finds no room within the pipe's room
// wait ends the session rather than leave a hole in it, and nothing the session pushes after it
// goes out. The Goodbye that says so is dropped like any control frame when there is no room.
TEST_F(UsbLinkTest, ADataFrameThatFindsNoRoomInTimeEndsTheSession)
{
    const int64_t roomWaitNs = std::chrono::nanoseconds(IUsbPipe::kRoomWait).count();
    const std::string block(size_t(IBuffer::kStagingBlockBytes), 'a');
    struct Case
    {
        const char* name;
        bool roomAsTheTimeRunsOut;
        std::vector<UsbFrameRecord> written;
    };
    const Case cases[] = {
        {"the queue stays full", false, {}},
        {"room comes as the time runs out", true, {{kGoodbye, "\x02"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        session = open();
        ASSERT_NE(session, nullptr);
        int disconnected = 0;
        session->setDisconnectedHandler([&] { ++disconnected; });
        pipe->clearWrites();
        pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);

        bool waited = false;
        bool waitedOnShortOfTheBound = false;
        bool openShortOfTheBound = false;
        bool heldAtTheBound = false;
        bool pushEnded = false;
        const CapturedStreams streams = captureStreams([&] {
            const int64_t bound = clock.nowNs() + roomWaitNs;
            auto pushed = std::async(std::launch::async, [&] {
                return session->write(block.data(), int64_t(block.size()));
            });
            waited = clock.awaitDeadline(bound);
            clock.advance(roomWaitNs - 1);
            // It has looked at the time after the move, and waits on.
            waitedOnShortOfTheBound = clock.settle();
            openShortOfTheBound = session->isConnected();
            // The wait ends at the bound; held there, room may come before the push judges it.
            pipe->holdRoomWaits(true);
            clock.advance(1);
            heldAtTheBound = pipe->awaitHeldRoomWait();
            if (c.roomAsTheTimeRunsOut)
                pipe->setQueuedBytes(0);
            pipe->holdRoomWaits(false);
            pushEnded = pushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            // Room lets a push that is still waiting go, so that the test can end.
            pipe->setQueuedBytes(0);
        });
        ASSERT_TRUE(waited);
        EXPECT_TRUE(waitedOnShortOfTheBound);
        EXPECT_TRUE(openShortOfTheBound);
        EXPECT_TRUE(heldAtTheBound);
        ASSERT_TRUE(pushEnded);
        EXPECT_EQ(streams.err,
                  "[usb] error: USB send queue stayed full for 5s; ending the session\n");
        EXPECT_EQ(streams.out, "");
        EXPECT_FALSE(session->isConnected());
        EXPECT_EQ(disconnected, 1);
        EXPECT_EQ(closed(), std::vector<UsbLink*>{session});
        EXPECT_EQ(frames(), c.written);

        // With room again, nothing more of the broken stream goes out.
        session->buffer().put(uint32_t{1});
        session->flush();
        EXPECT_EQ(session->write("more", 4), -1);
        EXPECT_EQ(frames(), c.written);

        // The cable is free for the client's next session.
        pipe->clearWrites();
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(pipe->writes(), std::vector<std::string>{kHelloAckBytes});
    }
}

TEST_F(UsbLinkTest, AClosedLinkStillHandsOutWhatArrivedBeforeItClosed)
{
    EXPECT_EQ(session->peerAddress(), "USB");
    EXPECT_EQ(session->state(), ILink::Connected);
    send("last words");
    feed(usbFrame(kGoodbye, ""));

    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(session->state(), ILink::Unconnected);
    EXPECT_EQ(session->peerAddress(), "");
    EXPECT_EQ(session->readAll(), QByteArray("last words"));
    // A closed link with nothing unread does not wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session->waitForReadyRead(60'000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    EXPECT_EQ(session->write("x", 1), -1);
    EXPECT_FALSE(session->waitForBytesWritten(0));
    EXPECT_TRUE(pipe->writes().empty());
}

TEST_F(UsbLinkTest, CloseDropsPushesWithoutTellingTheClient)
{
    int disconnected = 0;
    session->setDisconnectedHandler([&] { ++disconnected; });
    session->buffer().put(uint32_t{1});
    session->close();
    EXPECT_FALSE(session->isConnected());
    session->flush();
    EXPECT_EQ(session->write("x", 1), -1);
    EXPECT_TRUE(pipe->writes().empty());
    // What the client sends still arrives until the cable session ends.
    send("y");
    EXPECT_EQ(session->readAll(), QByteArray("y"));
    EXPECT_EQ(disconnected, 0);

    // The end of the cable session is reported once.
    feed(usbFrame(kGoodbye, ""));
    EXPECT_EQ(disconnected, 1);
    manager->stop();
    EXPECT_EQ(disconnected, 1);
}

} // namespace
} // namespace Vonari
