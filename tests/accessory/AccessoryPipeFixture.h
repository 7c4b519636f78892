#pragma once

#include "support/BytePattern.h"
#include "support/WaitUntil.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbAoaPipe.h"
#include "usb/UsbContext.h"
#include "usb/UsbDeviceHandle.h"
#include "usb/UsbDeviceList.h"
#include "usb/UsbLogCapture.h"

#include <gtest/gtest.h>
#include <libusb.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {

// The fake tablet's accessory interface, as the accessory host hands it over.
constexpr AccessoryEndpoints kAccessoryEndpoints{0x81, 0x01, 0, 512};
constexpr int kReadsInFlight = 8;
constexpr int64_t kSendTransferBytes = 65536;
constexpr int64_t kCapacity = UsbAoaPipe::kSendQueueCapacity;
// What fills the send queue to its capacity with every send in flight.
constexpr int64_t kFilled = kCapacity + 8 * kSendTransferBytes;

// What a started pipe on kAccessoryEndpoints prints at info level.
inline std::string pipeUpLine(int transferSize)
{
    return "[usb] pipe up: in=0x81 out=0x01 queued=8 size=" + std::to_string(transferSize) + "\n";
}

inline std::vector<uint8_t> patternBytes(int64_t length, int seed = 0)
{
    const QByteArray bytes = bytePattern(qsizetype(length), seed);
    return {bytes.begin(), bytes.end()};
}

// What the pipe told its owner, whichever thread it told it on. Readable bytes are read at
// once, one chunk per call.
class PipeEvents
{
public:
    void readFrom(IUsbPipe& pipe)
    {
        std::vector<uint8_t> chunk(size_t(pipe.bytesAvailable()));
        const int64_t count = pipe.read(chunk.data(), int64_t(chunk.size()));
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + count);
        chunks_.push_back(count);
        changed_.notify_all();
    }
    void closed()
    {
        std::lock_guard lock(mutex_);
        ++closed_;
        closedThread_ = std::this_thread::get_id();
        changed_.notify_all();
    }
    void error(int code)
    {
        std::lock_guard lock(mutex_);
        errors_.push_back(code);
        changed_.notify_all();
    }

    bool waitReceived(size_t count, int milliseconds = 10000)
    {
        return waitFor(milliseconds, [&] { return received_.size() >= count; });
    }
    bool waitClosed(int milliseconds = 5000)
    {
        return waitFor(milliseconds, [&] { return closed_ > 0; });
    }

    std::vector<uint8_t> received() const { return locked(received_); }
    std::vector<int64_t> chunks() const { return locked(chunks_); }
    std::vector<int> errors() const { return locked(errors_); }
    int closedCount() const { return locked(closed_); }
    std::thread::id closedThread() const { return locked(closedThread_); }

private:
    template <typename Condition>
    bool waitFor(int milliseconds, Condition condition)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), condition);
    }
    template <typename Value>
    Value locked(const Value& value) const
    {
        std::lock_guard lock(mutex_);
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> received_;
    std::vector<int64_t> chunks_;
    std::vector<int> errors_;
    int closed_ = 0;
    std::thread::id closedThread_;
};

// True once the thread sleeps in the kernel (on a lock or a condition), as /proc shows it.
inline bool waitUntilAsleep(pid_t thread)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
    return waitUntil([&] {
        std::ifstream stat(path);
        std::string text;
        std::getline(stat, text);
        const size_t end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
    });
}

// Runs the work on a thread of its own and returns once that thread sleeps inside it.
template <typename Work>
auto startAsleep(Work work)
{
    std::promise<pid_t> started;
    std::future<pid_t> thread = started.get_future();
    auto result = std::async(std::launch::async, [started = std::move(started), work]() mutable {
        started.set_value(gettid());
        return work();
    });
    EXPECT_TRUE(waitUntilAsleep(thread.get()));
    return result;
}

// A fake accessory-mode tablet on a context whose event thread runs, as the accessory host
// has them; the pipe reports to `events`.
class AccessoryPipeTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(usb.init(true)); }

    // The first device on the bus, opened with its accessory interface claimed.
    void openAccessory(UsbDeviceHandle& handle)
    {
        const UsbDeviceList list(usb.get());
        ASSERT_FALSE(list.devices().empty());
        ASSERT_EQ(handle.open(list.devices()[0]), LIBUSB_SUCCESS);
        ASSERT_EQ(handle.claim(kAccessoryEndpoints.interfaceNumber), LIBUSB_SUCCESS);
    }

    std::shared_ptr<UsbAoaPipe> makePipe(UsbPipeWaits waits = {},
                                         AccessoryEndpoints endpoints = kAccessoryEndpoints,
                                         const UsbRawIoCalls& rawIo = UsbRawIoCalls::ofLibusb())
    {
        UsbDeviceHandle handle;
        openAccessory(handle);
        std::shared_ptr<UsbAoaPipe> made =
            UsbAoaPipe::create(handle.release(), endpoints, Clock::steady(), waits, rawIo);
        EXPECT_NE(made, nullptr);
        IUsbPipe* const raw = made.get();
        made->setOnReadable([this, raw] { events.readFrom(*raw); });
        made->setOnClosed([this] { events.closed(); });
        made->setOnError([this](int code) { events.error(code); });
        return made;
    }

    // Started, with all its reads queued at the tablet.
    std::shared_ptr<UsbAoaPipe> startPipe(UsbPipeWaits waits = {})
    {
        std::shared_ptr<UsbAoaPipe> started = makePipe(waits);
        EXPECT_TRUE(started->start());
        EXPECT_TRUE(tablet.waitPending(FakeEndpoint::In, kReadsInFlight, 5000));
        return started;
    }

    // The tablet sends three reads' worth and a few bytes more: each read comes back whole and
    // the last one short, which shows every queued read to be `transferSize` bytes long.
    void expectReadsOf(int64_t transferSize)
    {
        ASSERT_TRUE(tablet.waitPending(FakeEndpoint::In, kReadsInFlight, 5000));
        const std::vector<uint8_t> sent = patternBytes(3 * transferSize + 7);
        tablet.sendToHost(sent);
        ASSERT_TRUE(events.waitReceived(sent.size()));
        EXPECT_EQ(events.chunks(),
                  (std::vector<int64_t>{transferSize, transferSize, transferSize, 7}));
        EXPECT_TRUE(events.received() == sent);
    }

    int64_t write(const std::vector<uint8_t>& bytes)
    {
        return pipe->write(bytes.data(), int64_t(bytes.size()));
    }

    // The tablet holds the host's writes; eight are in flight and the queue is at capacity.
    bool fillSendQueue()
    {
        tablet.holdHostWrites(true);
        return write(patternBytes(kFilled)) == kFilled && pipe->bytesToWrite() == kCapacity;
    }

    // With the tablet holding the host's writes: completes them one at a time, oldest first,
    // until it has `count` bytes, so that they arrive in the order they were sent.
    bool completeHeldWrites(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!tablet.waitFromHost(count, 0)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (tablet.waitPending(FakeEndpoint::Out, 1, 100))
                tablet.finishPending(FakeEndpoint::Out, LIBUSB_TRANSFER_COMPLETED);
        }
        return true;
    }

    // Runs what completes transfers by the test's hand (finishPending, unplug) and waits until
    // the pipe has handled that many of them.
    template <typename Action>
    bool handle(int completions, Action action)
    {
        const int before = bus.scriptedCompletionsHandled();
        action();
        return bus.waitScriptedCompletionsHandled(before + completions, 5000);
    }

    FakeUsbBus bus;
    FakeTablet& tablet = bus.plug({.inAccessoryMode = true});
    UsbContext usb;
    PipeEvents events;
    std::shared_ptr<UsbAoaPipe> pipe;
};

} // namespace Vonari
