#pragma once

#include "base/Mutex.h"
#include "usb/UsbAoaPipe.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Vonari {

// An accessory pipe in memory. Every write is kept as it came, so a test sees whether a frame
// went out in one write. What the device does (bytes arriving, the pipe's end, its errors, sends
// completing) reaches the handlers on an event thread of the pipe's own, one thing after
// another, as a real pipe's completions do on the USB event thread. The send queue can be made
// full: a write then waits for room as a real pipe's does, room that only completeSends makes,
// on that same event thread; a write from that thread is refused at once instead.
class FakeUsbPipe final : public IUsbPipe
{
public:
    static constexpr int64_t kCapacityBytes = UsbAoaPipe::kSendQueueCapacity;

    FakeUsbPipe();
    ~FakeUsbPipe() override;
    FakeUsbPipe(const FakeUsbPipe&) = delete;
    FakeUsbPipe& operator=(const FakeUsbPipe&) = delete;

    bool start() override;
    void stop() override;
    bool isOpen() const override;
    int64_t write(const void* data, int64_t length) override;
    int64_t bytesAvailable() override;
    int64_t read(void* destination, int64_t maximum) override;
    int64_t bytesToWrite() override;
    int64_t sendQueueCapacity() const override { return kCapacityBytes; }
    bool waitForBytesWritten(int milliseconds) override;
    bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) override;
    // Timed by clock, and the only wait of the pipe that is.
    bool waitForRoom(Clock& clock, int64_t deadlineNs) override;
    void setOnReadable(std::function<void()> handler) override;
    void setOnClosed(std::function<void()> handler) override;
    void setOnError(std::function<void(int)> handler) override;

    // The device's side, each run on the event thread in the order asked.
    void inject(std::string_view bytes);
    // The pipe stops running and reports its end.
    void closeFromDevice();
    void reportError(int code);
    // The send queue empties.
    void completeSends();
    // Until the event thread has run everything asked of it so far; false after the time.
    bool settle(int milliseconds = 5000);

    // The test's side.
    void setStartFails(bool fails);
    // Bytes waiting in the send queue, as if the device had stopped taking them.
    void setQueuedBytes(int64_t bytes);
    // Each write whole, in order.
    std::vector<std::string> writes() const;
    void clearWrites();
    // Writes that found the send queue full: each waited for room, or was refused at once on
    // the event thread.
    int stalledWrites() const;
    // While held, a writer's wait for room, once over, stays until the test lets it go (or the
    // pipe's room wait has passed), so that the test acts between the wait's end and what the
    // writer makes of it. For one waiting writer at a time.
    void holdRoomWaits(bool hold);
    // Until a writer's wait is being held; false after the time.
    bool awaitHeldRoomWait(int milliseconds = 5000);
    // Lets the held wait go; the writer's next wait is held again.
    void releaseRoomWait();
    bool hasReadableHandler() const;

private:
    // Runs the job on the event thread, after everything asked of it before.
    void post(std::function<void()> job);
    void runEvents();

    mutable Mutex mutex_; // guards everything below but the event queue
    std::condition_variable changed_;
    bool running_ = false;
    bool startFails_ = false;
    int64_t queued_ = 0;
    int stalled_ = 0;
    bool holdingRoomWaits_ = false;
    bool roomWaitHeld_ = false;
    std::string received_;
    std::vector<std::string> writes_;
    std::function<void()> onReadable_;
    std::function<void()> onClosed_;
    std::function<void(int)> onError_;

    std::mutex eventMutex_;
    std::condition_variable eventChanged_;
    std::deque<std::function<void()>> events_;
    bool eventBusy_ = false;
    bool stopping_ = false;
    std::thread eventThread_; // last: it starts once everything above exists
};

} // namespace Vonari
