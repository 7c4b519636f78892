#include "accessory/AccessoryPipeFixture.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Vonari {
namespace {

using namespace std::chrono_literals;

struct UnplugCase
{
    const char* name;
    bool writesInFlight;
};

class Unplug : public AccessoryPipeTest, public testing::WithParamInterface<UnplugCase>
{
};

TEST_P(Unplug, ClosesThePipeOnceWithoutAnError)
{
    UsbLogLevelScope level(1);
    pipe = startPipe();
    int inFlight = kReadsInFlight;
    if (GetParam().writesInFlight) {
        tablet.holdHostWrites(true);
        ASSERT_EQ(write(patternBytes(1 << 20)), 1 << 20);
        inFlight += 8;
    }
    const CapturedStreams streams = captureStreams([&] {
        // Every transfer in flight comes back with NO_DEVICE; only the first counts.
        EXPECT_TRUE(handle(inFlight, [&] { tablet.unplug(); }));
    });
    EXPECT_EQ(streams.out, "[usb] device went away\n");
    EXPECT_EQ(events.closedCount(), 1);
    EXPECT_TRUE(events.errors().empty());
    EXPECT_FALSE(pipe->isOpen());
    EXPECT_EQ(write(patternBytes(10)), -1);
    pipe->stop();
    EXPECT_EQ(bus.openHandles(), 0);
    EXPECT_EQ(bus.unfreedAllocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(UsbAoaPipe, Unplug,
                         testing::Values(UnplugCase{"DuringReads", false},
                                         UnplugCase{"DuringWrites", true}),
                         [](const testing::TestParamInfo<UnplugCase>& info) {
                             return std::string(info.param.name);
                         });

struct LostReadsCase
{
    const char* name;
    bool sendInFlight;
};

class LostReads : public AccessoryPipeTest, public testing::WithParamInterface<LostReadsCase>
{
};

// A read that cannot be queued again is given up quietly while anything else is in flight; the
// pipe fails with the refusal once the last transfer has come back with no read left.
TEST_P(LostReads, FailThePipeOnlyWhenTheLastTransferIsBack)
{
    const bool sendInFlight = GetParam().sendInFlight;
    pipe = startPipe();
    int sendsPendingAtClose = -1;
    pipe->setOnClosed([&] {
        sendsPendingAtClose = tablet.pendingTransfers(FakeEndpoint::Out);
        events.closed();
    });
    if (sendInFlight) {
        tablet.holdHostWrites(true);
        ASSERT_EQ(write(patternBytes(1000)), 1000);
    }
    tablet.refuseSubmits(FakeEndpoint::In, LIBUSB_ERROR_PIPE);
    ASSERT_TRUE(handle(1, [&] { tablet.finishPending(FakeEndpoint::In, LIBUSB_TRANSFER_ERROR); }));
    EXPECT_EQ(tablet.pendingTransfers(FakeEndpoint::In), kReadsInFlight - 1);
    EXPECT_EQ(events.closedCount(), 0);
    ASSERT_TRUE(handle(kReadsInFlight - 1, [&] {
        for (int i = 1; i < kReadsInFlight; ++i)
            tablet.finishPending(FakeEndpoint::In, LIBUSB_TRANSFER_ERROR);
    }));
    if (sendInFlight) {
        EXPECT_EQ(events.closedCount(), 0);
        EXPECT_TRUE(pipe->isOpen());
        ASSERT_TRUE(handle(1, [&] {
            tablet.finishPending(FakeEndpoint::Out, LIBUSB_TRANSFER_COMPLETED);
        }));
    }
    EXPECT_EQ(events.closedCount(), 1);
    EXPECT_EQ(sendsPendingAtClose, 0);
    EXPECT_EQ(events.errors(), std::vector<int>{LIBUSB_ERROR_PIPE});
    EXPECT_FALSE(pipe->isOpen());
}

INSTANTIATE_TEST_SUITE_P(UsbAoaPipe, LostReads,
                         testing::Values(LostReadsCase{"NothingElseInFlight", false},
                                         LostReadsCase{"SendInFlight", true}),
                         [](const testing::TestParamInfo<LostReadsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AccessoryPipeTest, StopCancelsEveryTransferInFlightAndHandsTheDeviceBack)
{
    UsbLogLevelScope level(1);
    pipe = startPipe();
    tablet.holdHostWrites(true);
    ASSERT_EQ(write(patternBytes(1 << 20)), 1 << 20);
    ASSERT_EQ(tablet.pendingTransfers(FakeEndpoint::Out), 8);
    const CapturedStreams streams = captureStreams([&] {
        pipe->stop();
        pipe->stop();
    });
    EXPECT_EQ(streams.out, "");
    EXPECT_EQ(streams.err, "");
    EXPECT_EQ(tablet.pendingTransfers(FakeEndpoint::In), 0);
    EXPECT_EQ(tablet.pendingTransfers(FakeEndpoint::Out), 0);
    EXPECT_EQ(bus.unfreedAllocations(), 0);
    EXPECT_EQ(bus.openHandles(), 0);
    EXPECT_FALSE(tablet.interfaceClaimed(0));
    EXPECT_EQ(events.closedCount(), 0);
    EXPECT_TRUE(events.errors().empty());
    EXPECT_FALSE(pipe->isOpen());
    EXPECT_FALSE(pipe->start());
    EXPECT_EQ(pipe->bytesToWrite(), 0);
    EXPECT_EQ(write(patternBytes(10)), -1);
}

struct OwnerWriteCase
{
    const char* name;
    bool fromHandler;
};

class FailedSubmission : public AccessoryPipeTest,
                         public testing::WithParamInterface<OwnerWriteCase>
{
};

// An owner writes under the lock its closed handler takes, from its own thread or from inside
// its readable handler. A send that cannot be submitted fails the pipe, but the owner hears of
// it only after the write, on the event thread.
TEST_P(FailedSubmission, ReachesTheOwnerOutsideItsWrite)
{
    pipe = startPipe();
    std::mutex ownerLock;
    std::atomic<bool> writing{false};
    std::atomic<std::thread::id> writer;
    std::atomic<int> reentered{0};
    std::atomic<int64_t> written{0};
    pipe->setOnClosed([&] {
        if (writing && writer.load() == std::this_thread::get_id()) {
            ++reentered; // inside the write: taking the owner's lock would deadlock
        } else {
            const std::lock_guard lock(ownerLock);
        }
        events.closed();
    });
    tablet.refuseSubmits(FakeEndpoint::Out, LIBUSB_ERROR_IO);
    IUsbPipe* const raw = pipe.get();
    const auto ownerWrites = [&, raw] {
        const std::lock_guard lock(ownerLock);
        writer = std::this_thread::get_id();
        writing = true;
        written = raw->write("frame", 5);
        writing = false;
    };
    std::once_flag once;
    if (GetParam().fromHandler) {
        pipe->setOnReadable([&] { std::call_once(once, ownerWrites); });
        tablet.sendToHost(patternBytes(1));
    } else {
        ownerWrites();
    }
    ASSERT_TRUE(events.waitClosed());
    // The bytes were taken; the pipe lost them with the failed submission.
    EXPECT_EQ(written, 5);
    EXPECT_EQ(reentered, 0);
    EXPECT_EQ(events.closedCount(), 1);
    EXPECT_EQ(events.errors(), std::vector<int>{LIBUSB_ERROR_IO});
    EXPECT_NE(events.closedThread(), std::this_thread::get_id());
    EXPECT_FALSE(pipe->isOpen());
}

INSTANTIATE_TEST_SUITE_P(UsbAoaPipe, FailedSubmission,
                         testing::Values(OwnerWriteCase{"FromTheOwnersThread", false},
                                         OwnerWriteCase{"FromAHandler", true}),
                         [](const testing::TestParamInfo<OwnerWriteCase>& info) {
                             return std::string(info.param.name);
                         });

// The writer keeps writing under the lock its closed handler takes while the tablet goes away
// at a different moment each round.
TEST_F(AccessoryPipeTest, AWriterRacingAnUnplugEndsWithOneClose)
{
    constexpr int kRounds = 5;
    FakeTablet* current = &tablet;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        if (round > 0)
            current = &bus.plug({.port = {1, {uint8_t(5 + round)}}, .inAccessoryMode = true});
        PipeEvents told;
        std::mutex ownerLock;
        const std::shared_ptr<UsbAoaPipe> racing = makePipe();
        racing->setOnClosed([&] {
            const std::lock_guard lock(ownerLock);
            told.closed();
        });
        racing->setOnError([&](int code) { told.error(code); });
        ASSERT_TRUE(racing->start());
        std::future<int64_t> writer = std::async(std::launch::async, [&] {
            const std::vector<uint8_t> chunk = patternBytes(kSendTransferBytes, round);
            int64_t result = 0;
            for (int writes = 0; writes < 4096 && result >= 0; ++writes) {
                const std::lock_guard lock(ownerLock);
                result = racing->write(chunk.data(), int64_t(chunk.size()));
            }
            return result;
        });
        EXPECT_TRUE(current->waitFromHost(size_t(round) * kSendTransferBytes, 5000));
        current->unplug();
        ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(writer.get(), -1);
        ASSERT_TRUE(told.waitClosed());
        racing->stop();
        EXPECT_EQ(told.closedCount(), 1);
        EXPECT_TRUE(told.errors().empty());
        EXPECT_EQ(bus.openHandles(), 0);
    }
}

// Opens the gate when the test ends, so that a blocked event thread never outlives it.
class Gate
{
public:
    ~Gate() { open(); }
    void open() { std::call_once(once_, [this] { promise_.set_value(); }); }
    std::shared_future<void> opened() const { return opened_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
    std::once_flag once_;
};

// The event thread is held inside a handler, so stop cannot see its cancellations come back and
// gives up; the pipe is let go. The completions that arrive afterwards must find their state and
// buffers still there, and free the transfers once the last is in.
TEST_F(AccessoryPipeTest, CompletionsAfterStopGaveUpFindTheirStateAndFreeIt)
{
    UsbLogLevelScope level(1);
    pipe = startPipe({.forCancellation = 50ms});
    Gate gate;
    std::atomic<bool> holding{false};
    pipe->setOnReadable([&holding, opened = gate.opened()] {
        holding = true;
        opened.wait_for(10s);
    });
    tablet.sendToHost(patternBytes(1));
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));

    const CapturedStreams streams = captureStreams([&] {
        pipe->stop();
        pipe.reset();
    });
    EXPECT_EQ(streams.out,
              "[usb] warning: USB transfers did not finish cancelling; leaking 8 of them\n");
    EXPECT_EQ(bus.openHandles(), 0);
    EXPECT_GT(bus.unfreedAllocations(), 0);

    gate.open();
    EXPECT_TRUE(waitUntil([&] { return bus.unfreedAllocations() == 0; }));
    EXPECT_EQ(events.closedCount(), 0);
    EXPECT_TRUE(events.errors().empty());
}

} // namespace
} // namespace Vonari
