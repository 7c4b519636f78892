/*
 * Keeps writes, received bytes and a queue size in memory, and plays the device's side as jobs run
 * one at a time on an event thread. Two locks split the state: mutex_ with changed_ covers the
 * pipe, eventMutex_ with eventChanged_ the job queue. Device calls such as inject go through post
 * to runEvents, which runs each job with eventMutex_ released. A job takes mutex_ for the state it
 * needs and calls a handler only after letting it go. Writers short of room sleep on changed_
 * until queued_ falls, the pipe stops or their time is up.
 */
#include "support/FakeUsbPipe.h"

#include "base/MutexLock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace Vonari {

FakeUsbPipe::FakeUsbPipe()
    : eventThread_([this] { runEvents(); })
{
}

FakeUsbPipe::~FakeUsbPipe()
{
    {
        std::lock_guard lock(eventMutex_);
        stopping_ = true;
    }
    eventChanged_.notify_all();
    // A job already running finishes before the join returns; jobs still queued are dropped, since
    // runEvents looks at stopping_ first.
    eventThread_.join();
}

bool FakeUsbPipe::start()
{
    MutexLock lock(mutex_);
    if (startFails_)
        return false;
    running_ = true;
    return true;
}

void FakeUsbPipe::stop()
{
    {
        MutexLock lock(mutex_);
        running_ = false;
    }
    // Waiters test running_ too, so they must be woken to see the stop. The closed handler is not
    // called here, unlike in closeFromDevice.
    changed_.notify_all();
}

bool FakeUsbPipe::isOpen() const
{
    MutexLock lock(mutex_);
    return running_;
}

int64_t FakeUsbPipe::write(const void* data, int64_t length)
{
    if (data == nullptr || length < 1)
        return 0;
    MutexLock lock(mutex_);
    if (!running_)
        return -1;
    // Looks at what is queued already, not at length: with one byte of room left, a write of 100
    // is still taken whole. Writing adds nothing to queued_; setQueuedBytes alone moves it.
    if (queued_ >= kCapacityBytes) {
        ++stalled_;
        // Only the event thread makes room, so it cannot wait for any.
        if (std::this_thread::get_id() == eventThread_.get_id())
            return -1;
        changed_.wait_for(lock.native(), IUsbPipe::kRoomWait,
                          [this] { return queued_ < kCapacityBytes || !running_; });
        // The wait ends by room, by time or by a stop, and a pipe stopped meanwhile refuses the
        // write even if there is room.
        if (queued_ >= kCapacityBytes || !running_)
            return -1;
    }
    writes_.emplace_back(static_cast<const char*>(data), size_t(length));
    return length;
}

int64_t FakeUsbPipe::bytesAvailable()
{
    MutexLock lock(mutex_);
    return int64_t(received_.size());
}

int64_t FakeUsbPipe::read(void* destination, int64_t maximum)
{
    if (destination == nullptr || maximum < 1)
        return 0;
    MutexLock lock(mutex_);
    // Takes from the front and leaves the rest for the next call: with 5 bytes received and a
    // maximum of 3, it returns 3 and keeps 2.
    const size_t count = std::min(size_t(maximum), received_.size());
    std::memcpy(destination, received_.data(), count);
    received_.erase(0, count);
    return int64_t(count);
}

int64_t FakeUsbPipe::bytesToWrite()
{
    MutexLock lock(mutex_);
    return queued_;
}

bool FakeUsbPipe::waitForBytesWritten(int milliseconds)
{
    MutexLock lock(mutex_);
    // A stop ends the wait with true even while bytes are queued, whereas waitUntilQueuedBelow
    // answers by the queue alone. A negative time counts as 0.
    return changed_.wait_for(lock.native(), std::chrono::milliseconds(std::max(milliseconds, 0)),
                             [this] { return queued_ == 0 || !running_; });
}

bool FakeUsbPipe::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    MutexLock lock(mutex_);
    changed_.wait_for(lock.native(), std::chrono::milliseconds(std::max(milliseconds, 0)),
                      [&] { return queued_ < budgetBytes || !running_; });
    return queued_ < budgetBytes;
}

bool FakeUsbPipe::waitForRoom(Clock& clock, int64_t deadlineNs)
{
    MutexLock lock(mutex_);
    clock.waitUntil(lock, changed_, deadlineNs,
                    [this] { return queued_ < kCapacityBytes || !running_; });
    if (holdingRoomWaits_) {
        roomWaitHeld_ = true;
        // awaitHeldRoomWait sleeps on the same condition variable and has to learn that the hold
        // began.
        changed_.notify_all();
        // The wait gives up mutex_, so the test can change the queue or stop the pipe during the
        // hold.
        changed_.wait_for(lock.native(), IUsbPipe::kRoomWait, [this] { return !roomWaitHeld_; });
        // Needed when the hold ran out of time: a flag left set would make awaitHeldRoomWait
        // report a writer that has gone.
        roomWaitHeld_ = false;
    }
    // Read after the hold, so a queue filled during it turns the answer to false.
    return queued_ < kCapacityBytes;
}

void FakeUsbPipe::setOnReadable(std::function<void()> handler)
{
    MutexLock lock(mutex_);
    onReadable_ = std::move(handler);
}

void FakeUsbPipe::setOnClosed(std::function<void()> handler)
{
    MutexLock lock(mutex_);
    onClosed_ = std::move(handler);
}

void FakeUsbPipe::setOnError(std::function<void(int)> handler)
{
    MutexLock lock(mutex_);
    onError_ = std::move(handler);
}

void FakeUsbPipe::inject(std::string_view bytes)
{
    // The job runs later on another thread, so it owns a copy of the bytes rather than the
    // caller's view.
    post([this, bytes = std::string(bytes)] {
        std::function<void()> handler;
        {
            MutexLock lock(mutex_);
            received_ += bytes;
            handler = onReadable_;
        }
        // Called with mutex_ released, because the handler may call read, which locks it.
        if (handler)
            handler();
    });
}

void FakeUsbPipe::closeFromDevice()
{
    post([this] {
        std::function<void()> handler;
        {
            MutexLock lock(mutex_);
            running_ = false;
            handler = onClosed_;
        }
        // The pipe is already marked stopped and its waiters woken by the time the handler runs.
        changed_.notify_all();
        if (handler)
            handler();
    });
}

void FakeUsbPipe::reportError(int code)
{
    post([this, code] {
        std::function<void(int)> handler;
        {
            MutexLock lock(mutex_);
            handler = onError_;
        }
        if (handler)
            handler(code);
    });
}

void FakeUsbPipe::completeSends()
{
    post([this] { setQueuedBytes(0); });
}

void FakeUsbPipe::post(std::function<void()> job)
{
    {
        std::lock_guard lock(eventMutex_);
        events_.push_back(std::move(job));
    }
    // The event thread and settle both wait here, so waking just one could miss the event thread.
    eventChanged_.notify_all();
}

bool FakeUsbPipe::settle(int milliseconds)
{
    std::unique_lock lock(eventMutex_);
    // A job leaves the queue before it runs, so an empty queue alone does not mean the work is
    // done. From within a job this can't come true, as eventBusy_ is set.
    return eventChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return events_.empty() && !eventBusy_; });
}

void FakeUsbPipe::setStartFails(bool fails)
{
    MutexLock lock(mutex_);
    startFails_ = fails;
}

void FakeUsbPipe::setQueuedBytes(int64_t bytes)
{
    {
        MutexLock lock(mutex_);
        queued_ = bytes;
    }
    changed_.notify_all();
}

std::vector<std::string> FakeUsbPipe::writes() const
{
    MutexLock lock(mutex_);
    return writes_;
}

void FakeUsbPipe::clearWrites()
{
    MutexLock lock(mutex_);
    writes_.clear();
}

int FakeUsbPipe::stalledWrites() const
{
    MutexLock lock(mutex_);
    return stalled_;
}

void FakeUsbPipe::holdRoomWaits(bool hold)
{
    {
        MutexLock lock(mutex_);
        holdingRoomWaits_ = hold;
        // Turning the hold off also frees a writer held at this moment.
        if (!hold)
            roomWaitHeld_ = false;
    }
    changed_.notify_all();
}

bool FakeUsbPipe::awaitHeldRoomWait(int milliseconds)
{
    MutexLock lock(mutex_);
    return changed_.wait_for(lock.native(), std::chrono::milliseconds(milliseconds),
                             [this] { return roomWaitHeld_; });
}

void FakeUsbPipe::releaseRoomWait()
{
    {
        MutexLock lock(mutex_);
        roomWaitHeld_ = false;
    }
    changed_.notify_all();
}

bool FakeUsbPipe::hasReadableHandler() const
{
    MutexLock lock(mutex_);
    return bool(onReadable_);
}

void FakeUsbPipe::runEvents()
{
    std::unique_lock lock(eventMutex_);
    for (;;) {
        eventChanged_.wait(lock, [this] { return stopping_ || !events_.empty(); });
        if (stopping_)
            return;
        std::function<void()> job = std::move(events_.front());
        events_.pop_front();
        eventBusy_ = true;
        // Released so that the job, or a handler it calls, can post further jobs; they run after
        // those already queued.
        lock.unlock();
        job();
        lock.lock();
        eventBusy_ = false;
        eventChanged_.notify_all();
    }
}

} // namespace Vonari
