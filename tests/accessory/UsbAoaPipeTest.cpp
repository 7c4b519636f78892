#include "accessory/AccessoryPipeFixture.h"

#include <gmock/gmock.h>

#include <mutex>
#include <string>

namespace Vonari {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST_F(AccessoryPipeTest, CreateRefusesAMissingHandleOrEndpointAndLeavesTheHandle)
{
    EXPECT_EQ(UsbAoaPipe::create(nullptr, kAccessoryEndpoints, Clock::steady()), nullptr);
    UsbDeviceHandle handle;
    openAccessory(handle);
    EXPECT_EQ(UsbAoaPipe::create(handle.get(), {0x00, 0x01, 0, 512}, Clock::steady()), nullptr);
    EXPECT_EQ(UsbAoaPipe::create(handle.get(), {0x81, 0x00, 0, 512}, Clock::steady()), nullptr);
    EXPECT_EQ(bus.openHandles(), 1);
    EXPECT_TRUE(tablet.interfaceClaimed(0));
}

struct ReceiveSizeCase
{
    const char* name;
    uint16_t maxPacketSize;
    int transferSize;
};

class ReceiveTransferSize : public AccessoryPipeTest,
                            public testing::WithParamInterface<ReceiveSizeCase>
{
};

// Every read is a whole number of packets, so a full read is one transfer's worth and a short
// packet ends a read early.
TEST_P(ReceiveTransferSize, IsWholePacketsOfAtMost64KiB)
{
    const ReceiveSizeCase& c = GetParam();
    UsbLogLevelScope level(1);
    const CapturedStreams streams = captureStreams([&] {
        pipe = makePipe({}, {0x81, 0x01, 0, c.maxPacketSize});
        EXPECT_TRUE(pipe->start());
    });
    EXPECT_EQ(streams.out, pipeUpLine(c.transferSize));
    expectReadsOf(c.transferSize);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaPipe, ReceiveTransferSize,
    testing::Values(ReceiveSizeCase{"UnknownPacketIs512", 0, 65536},
                    ReceiveSizeCase{"HighSpeed", 512, 65536},
                    ReceiveSizeCase{"OddPacket", 1000, 65000},
                    ReceiveSizeCase{"LargestPacket", 65535, 65535}),
    [](const testing::TestParamInfo<ReceiveSizeCase>& info) { return std::string(info.param.name); });

TEST_F(AccessoryPipeTest, BulkDataCrossesBothWaysWholeAndInOrder)
{
    pipe = startPipe();
    // Packet multiples, short packets on either side of them, and a burst of 4 MiB.
    const int64_t sizes[] = {1, 511, 512, 513, 65535, 65536, 65537, 200'000, 4 << 20};
    std::vector<uint8_t> toHost;
    std::vector<uint8_t> fromHost;
    int seed = 0;
    for (const int64_t size : sizes) {
        const std::vector<uint8_t> in = patternBytes(size, ++seed);
        tablet.sendToHost(in);
        toHost.insert(toHost.end(), in.begin(), in.end());
        const std::vector<uint8_t> out = patternBytes(size, ++seed);
        ASSERT_EQ(write(out), size);
        fromHost.insert(fromHost.end(), out.begin(), out.end());
    }
    ASSERT_TRUE(events.waitReceived(toHost.size()));
    ASSERT_TRUE(tablet.waitFromHost(fromHost.size(), 10000));
    EXPECT_TRUE(events.received() == toHost);
    EXPECT_TRUE(tablet.takeFromHost() == fromHost);
    EXPECT_TRUE(pipe->waitForBytesWritten(5000));
    EXPECT_EQ(pipe->bytesToWrite(), 0);
    EXPECT_EQ(events.closedCount(), 0);
}

TEST_F(AccessoryPipeTest, SendsTake64KiBEachAndEightAtATime)
{
    pipe = startPipe();
    tablet.holdHostWrites(true);
    const std::vector<uint8_t> bytes = patternBytes(1 << 20);
    ASSERT_EQ(write(bytes), 1 << 20);
    EXPECT_EQ(tablet.pendingTransfers(FakeEndpoint::Out), 8);
    EXPECT_EQ(pipe->bytesToWrite(), (1 << 20) - 8 * kSendTransferBytes);
    EXPECT_FALSE(pipe->waitForBytesWritten(0));

    ASSERT_TRUE(completeHeldWrites(bytes.size()));
    EXPECT_TRUE(tablet.takeFromHost() == bytes);
    EXPECT_TRUE(pipe->waitForBytesWritten(5000));
}

// One write may take the queue far past its capacity; the next waits until it is below it.
TEST_F(AccessoryPipeTest, AWriteAtTheLimitWaitsForRoom)
{
    UsbLogLevelScope level(2);
    pipe = startPipe();
    tablet.holdHostWrites(true);
    const std::vector<uint8_t> big = patternBytes(10 << 20, 1);
    ASSERT_EQ(write(big), 10 << 20);
    const std::vector<uint8_t> small = patternBytes(1000, 2);
    const CapturedStreams streams = captureStreams([&] {
        std::future<int64_t> waiting = startAsleep([&] { return write(small); });
        EXPECT_TRUE(completeHeldWrites(big.size() + small.size()));
        EXPECT_EQ(waiting.get(), 1000);
    });
    EXPECT_THAT(streams.out, HasSubstr("[usb] debug: send queue full ("
                                       + std::to_string((10 << 20) - 8 * kSendTransferBytes)
                                       + " bytes), waiting\n"));
    std::vector<uint8_t> expected = big;
    expected.insert(expected.end(), small.begin(), small.end());
    EXPECT_TRUE(tablet.takeFromHost() == expected);
}

TEST_F(AccessoryPipeTest, AWriteThatFindsNoRoomInTimeIsDroppedWhole)
{
    UsbLogLevelScope level(1);
    pipe = startPipe({.forRoom = 100ms});
    ASSERT_TRUE(fillSendQueue());
    const CapturedStreams streams = captureStreams([&] { EXPECT_EQ(write(patternBytes(100)), -1); });
    EXPECT_EQ(streams.out, "[usb] warning: USB send queue stayed full; dropping write\n");
    EXPECT_EQ(pipe->bytesToWrite(), kCapacity);
    // A wait for room whose time has run out finds none.
    Clock& clock = Clock::steady();
    EXPECT_FALSE(pipe->waitForRoom(clock, clock.nowNs()));
    EXPECT_TRUE(pipe->isOpen());
    EXPECT_EQ(events.closedCount(), 0);
}

TEST_F(AccessoryPipeTest, AFailedSendEndsAWaitingWriteAtOnce)
{
    pipe = startPipe({.forRoom = 60s});
    ASSERT_TRUE(fillSendQueue());
    std::future<int64_t> waiting = startAsleep([&] { return write(patternBytes(100)); });
    Clock& clock = Clock::steady();
    std::future<bool> roomWait =
        startAsleep([&] { return pipe->waitForRoom(clock, deadlineIn(clock, 60s)); });
    ASSERT_TRUE(tablet.finishPending(FakeEndpoint::Out, LIBUSB_TRANSFER_TIMED_OUT));
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    ASSERT_EQ(roomWait.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(roomWait.get());
    ASSERT_TRUE(events.waitClosed());
    EXPECT_EQ(events.errors(), std::vector<int>{LIBUSB_ERROR_TIMEOUT});
    EXPECT_FALSE(pipe->isOpen());
}

// Writers waiting for room, a link waiting for room on its own clock and a flush waiting for
// an empty queue sleep on one condition: the room one completion frees must reach the writer
// and the link, whichever of them wakes first.
TEST_F(AccessoryPipeTest, RoomFreedWakesTheWriterBesideFlushWaiters)
{
    pipe = startPipe({.forRoom = 60s});
    ASSERT_TRUE(fillSendQueue());
    std::vector<std::future<bool>> flushes;
    for (int i = 0; i < 6; ++i)
        flushes.push_back(startAsleep([&] { return pipe->waitForBytesWritten(60'000); }));
    Clock& clock = Clock::steady();
    std::future<bool> roomWait =
        startAsleep([&] { return pipe->waitForRoom(clock, deadlineIn(clock, 60s)); });
    std::future<int64_t> writer = startAsleep([&] { return write(patternBytes(100)); });

    ASSERT_TRUE(tablet.finishPending(FakeEndpoint::Out, LIBUSB_TRANSFER_COMPLETED));
    ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(writer.get(), 100);
    ASSERT_EQ(roomWait.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(roomWait.get());

    ASSERT_TRUE(completeHeldWrites(size_t(kFilled + 100)));
    for (std::future<bool>& flush : flushes)
        EXPECT_TRUE(flush.get());
}

// A handler runs on the event thread, which alone delivers the completions that make room, so a
// write from there does not wait for them.
TEST_F(AccessoryPipeTest, AWriteFromAHandlerNeverWaitsForRoom)
{
    pipe = startPipe({.forRoom = 60s});
    ASSERT_TRUE(fillSendQueue());
    std::promise<std::pair<int64_t, bool>> answered;
    std::once_flag once;
    IUsbPipe* const raw = pipe.get();
    pipe->setOnReadable([&, raw] {
        std::call_once(once, [&] {
            const int64_t written = raw->write("x", 1);
            answered.set_value({written, raw->waitForBytesWritten(60'000)});
        });
    });
    std::future<std::pair<int64_t, bool>> answer = answered.get_future();
    const CapturedStreams streams = captureStreams([&] {
        tablet.sendToHost(patternBytes(1));
        ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    });
    EXPECT_EQ(answer.get(), (std::pair<int64_t, bool>{-1, false}));
    EXPECT_EQ(streams.out,
              "[usb] warning: USB send queue full on the libusb event thread; dropping write\n");
    EXPECT_TRUE(pipe->isOpen());
}

struct ReceiveStatusCase
{
    const char* name;
    libusb_transfer_status status;
    int actualLength;
    bool resubmitted;
    const char* output;
};

class ReceiveStatus : public AccessoryPipeTest,
                      public testing::WithParamInterface<ReceiveStatusCase>
{
};

TEST_P(ReceiveStatus, IsResubmittedOrRetiredWithoutEndingThePipe)
{
    const ReceiveStatusCase& c = GetParam();
    UsbLogLevelScope level(2);
    pipe = startPipe();
    const CapturedStreams streams = captureStreams([&] {
        EXPECT_TRUE(handle(1, [&] {
            tablet.finishPending(FakeEndpoint::In, c.status, c.actualLength);
        }));
    });
    EXPECT_EQ(streams.out, c.output);
    EXPECT_EQ(tablet.pendingTransfers(FakeEndpoint::In), c.resubmitted ? 8 : 7);
    // A read that timed out with bytes in it delivers them; the fake leaves the buffer zeroed.
    EXPECT_EQ(events.received(), std::vector<uint8_t>(size_t(c.actualLength), 0));
    EXPECT_TRUE(pipe->isOpen());
    EXPECT_EQ(events.closedCount(), 0);
    EXPECT_TRUE(events.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaPipe, ReceiveStatus,
    testing::Values(
        ReceiveStatusCase{"IdleTimeout", LIBUSB_TRANSFER_TIMED_OUT, 0, true, ""},
        ReceiveStatusCase{"TimeoutWithBytes", LIBUSB_TRANSFER_TIMED_OUT, 100, true, ""},
        ReceiveStatusCase{"CompletedEmpty", LIBUSB_TRANSFER_COMPLETED, 0, true, ""},
        ReceiveStatusCase{"Error", LIBUSB_TRANSFER_ERROR, 0, true,
                          "[usb] debug: receive transfer status 1\n"},
        ReceiveStatusCase{"Stall", LIBUSB_TRANSFER_STALL, 0, true,
                          "[usb] debug: receive transfer status 4\n"},
        ReceiveStatusCase{"Overflow", LIBUSB_TRANSFER_OVERFLOW, 0, true,
                          "[usb] debug: receive transfer status 6\n"},
        ReceiveStatusCase{"Cancelled", LIBUSB_TRANSFER_CANCELLED, 0, false, ""}),
    [](const testing::TestParamInfo<ReceiveStatusCase>& info) {
        return std::string(info.param.name);
    });

struct SendStatusCase
{
    const char* name;
    libusb_transfer_status status;
    int actualLength; // -1: all of it
    int error;        // 0: the pipe stays open
    bool closes;
    const char* output;
};

class SendStatus : public AccessoryPipeTest, public testing::WithParamInterface<SendStatusCase>
{
};

TEST_P(SendStatus, EndsThePipeWithItsCodeUnlessCompletedInFull)
{
    const SendStatusCase& c = GetParam();
    UsbLogLevelScope level(2);
    pipe = startPipe();
    tablet.holdHostWrites(true);
    ASSERT_EQ(write(patternBytes(kSendTransferBytes)), kSendTransferBytes);
    const CapturedStreams streams = captureStreams([&] {
        EXPECT_TRUE(handle(1, [&] {
            tablet.finishPending(FakeEndpoint::Out, c.status, c.actualLength);
        }));
    });
    EXPECT_EQ(streams.out, c.output);
    EXPECT_EQ(events.errors(), c.error != 0 ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_EQ(events.closedCount(), c.closes ? 1 : 0);
    EXPECT_EQ(pipe->isOpen(), !c.closes);
    EXPECT_EQ(write(patternBytes(10)), c.closes ? -1 : 10);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaPipe, SendStatus,
    testing::Values(
        SendStatusCase{"CompletedInFull", LIBUSB_TRANSFER_COMPLETED, -1, 0, false, ""},
        SendStatusCase{"Short", LIBUSB_TRANSFER_COMPLETED, 65000, LIBUSB_ERROR_IO, true,
                       "[usb] warning: short USB write: 65000 of 65536\n"
                       "[usb] warning: pipe failed: LIBUSB_ERROR_IO\n"},
        SendStatusCase{"TimedOut", LIBUSB_TRANSFER_TIMED_OUT, 0, LIBUSB_ERROR_TIMEOUT, true,
                       "[usb] debug: send transfer status 2\n"
                       "[usb] warning: pipe failed: LIBUSB_ERROR_TIMEOUT\n"},
        SendStatusCase{"Error", LIBUSB_TRANSFER_ERROR, 0, LIBUSB_ERROR_IO, true,
                       "[usb] debug: send transfer status 1\n"
                       "[usb] warning: pipe failed: LIBUSB_ERROR_IO\n"},
        SendStatusCase{"Stall", LIBUSB_TRANSFER_STALL, 0, LIBUSB_ERROR_IO, true,
                       "[usb] debug: send transfer status 4\n"
                       "[usb] warning: pipe failed: LIBUSB_ERROR_IO\n"},
        SendStatusCase{"Overflow", LIBUSB_TRANSFER_OVERFLOW, 0, LIBUSB_ERROR_IO, true,
                       "[usb] debug: send transfer status 6\n"
                       "[usb] warning: pipe failed: LIBUSB_ERROR_IO\n"},
        SendStatusCase{"NoDevice", LIBUSB_TRANSFER_NO_DEVICE, 0, 0, true,
                       "[usb] debug: send transfer status 5\n[usb] device went away\n"},
        SendStatusCase{"Cancelled", LIBUSB_TRANSFER_CANCELLED, 0, 0, false, ""}),
    [](const testing::TestParamInfo<SendStatusCase>& info) { return std::string(info.param.name); });

struct StartCase
{
    const char* name;
    int refusedReads;      // submissions of reads that fail, FakeTablet::kAlways for all
    int allocationLimit;   // transfers the bus makes, -1 for no limit
    bool starts;
    int queued; // reads in flight once started
    const char* output;
    const char* errors;
};

class PipeStart : public AccessoryPipeTest, public testing::WithParamInterface<StartCase>
{
};

TEST_P(PipeStart, QueuesTheReadsItCanOrFailsWithALine)
{
    const StartCase& c = GetParam();
    UsbLogLevelScope level(2);
    pipe = makePipe();
    tablet.refuseSubmits(FakeEndpoint::In, LIBUSB_ERROR_IO, c.refusedReads);
    bus.limitTransferAllocations(c.allocationLimit);
    const CapturedStreams streams = captureStreams([&] { EXPECT_EQ(pipe->start(), c.starts); });
    EXPECT_EQ(streams.out, c.output);
    EXPECT_EQ(streams.err, c.errors);
    EXPECT_EQ(pipe->isOpen(), c.starts);
    if (c.starts) {
        EXPECT_TRUE(tablet.waitPending(FakeEndpoint::In, c.queued, 5000));
        EXPECT_TRUE(pipe->start()); // already running: nothing more is queued
        EXPECT_EQ(tablet.pendingTransfers(FakeEndpoint::In), c.queued);
    } else {
        EXPECT_EQ(write(patternBytes(10)), -1);
        // A start that failed for want of transfers or reads may be tried again.
        tablet.refuseSubmits(FakeEndpoint::In, 0);
        bus.limitTransferAllocations(-1);
        EXPECT_TRUE(pipe->start());
        EXPECT_TRUE(tablet.waitPending(FakeEndpoint::In, kReadsInFlight, 5000));
    }
    pipe->stop();
    EXPECT_EQ(bus.unfreedAllocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaPipe, PipeStart,
    testing::Values(
        StartCase{"AllReads", 0, -1, true, 8, "[usb] pipe up: in=0x81 out=0x01 queued=8 size=65536\n",
                  ""},
        StartCase{"SomeReadsRefused", 3, -1, true, 5,
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] pipe up: in=0x81 out=0x01 queued=5 size=65536\n",
                  ""},
        StartCase{"NoReads", FakeTablet::kAlways, -1, false, 0,
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n"
                  "[usb] debug: receive submit failed: LIBUSB_ERROR_IO\n",
                  "[usb] error: no USB reads could be started\n"},
        StartCase{"NoTransfers", 0, 5, false, 0, "", "[usb] error: could not allocate USB transfers\n"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(AccessoryPipeTest, ArgumentsAndAPipeThatIsNotRunning)
{
    pipe = makePipe();
    char buffer[16];
    EXPECT_EQ(pipe->write(nullptr, 10), 0);
    EXPECT_EQ(pipe->write(buffer, 0), 0);
    EXPECT_EQ(pipe->write(buffer, 10), -1); // not started
    EXPECT_EQ(pipe->read(nullptr, 10), 0);
    EXPECT_EQ(pipe->read(buffer, 0), 0);
    EXPECT_EQ(pipe->bytesAvailable(), 0);
    EXPECT_TRUE(pipe->waitForBytesWritten(0));
    EXPECT_EQ(pipe->sendQueueCapacity(), 4'194'304);

    ASSERT_TRUE(pipe->start());
    tablet.sendToHost(patternBytes(5));
    ASSERT_TRUE(events.waitReceived(5));
    EXPECT_TRUE(pipe->waitForBytesWritten(0));
    pipe->stop();
    EXPECT_FALSE(pipe->isOpen());
    EXPECT_FALSE(pipe->start());
    EXPECT_EQ(pipe->write(buffer, 10), -1);
    EXPECT_TRUE(pipe->waitForBytesWritten(0));
}

} // namespace
} // namespace Vonari
