#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "links/BlockQueue.h"
#include "links/SocketPoller.h"

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

namespace Vonari {

// Drains a byte queue into one socket on a thread of its own, so that the session thread
// only appends and never waits on the network. The socket stays the caller's to close, and
// only after this writer has stopped. Bytes are sent from the queue's own blocks: a staged
// block handed over whole reaches the socket without being copied again. While the socket is
// full, the thread sleeps until the socket poller sees room in it, or until stop.
//
// Threads: "writer", started by the constructor; stop, or the destructor, joins it.
class SocketWriter
{
public:
    struct Piece
    {
        const char* data;
        size_t length;
    };

    // Starts the thread. clock times how long the writer waits for room.
    SocketWriter(SOCKET socket, Clock& clock, SocketPoller& poller = SocketPoller::instance());
    ~SocketWriter();

    SocketWriter(const SocketWriter&) = delete;
    SocketWriter& operator=(const SocketWriter&) = delete;

    void enqueue(const char* data, size_t length) EXCLUDES(mutex_);
    // The header and then the payload in one step; nothing at all without a header.
    void enqueueFramed(const char* header, size_t headerLength, const char* payload,
                       size_t payloadLength) EXCLUDES(mutex_);
    // Every non-empty piece, in order, in one step.
    void enqueueGather(const Piece* pieces, size_t count) EXCLUDES(mutex_);
    // Takes the first length bytes of a block of BlockQueue::kBlockBytes over without copying
    // them, and leaves a spare block in its place to stage into. Ignored, the block left as it
    // was, for a null block, a length of 0, or after stop.
    void enqueueBlock(BlockQueue::Block& block, size_t length) EXCLUDES(mutex_);

    // Bytes queued and not yet accepted by the socket, those of a send under way included.
    int64_t queuedBytes() const EXCLUDES(mutex_);
    // The memory the queue holds, queued and spare blocks together.
    int64_t heldBytes() const EXCLUDES(mutex_);
    // True when queuedBytes is below the budget, after waiting at most that long for it;
    // returns early once the writer stopped or died. 0 ms or less means no waiting.
    bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) EXCLUDES(mutex_);
    bool waitDrained(int milliseconds) EXCLUDES(mutex_);
    // Calls notice once, on the writer's thread, as soon as fewer than budgetBytes are queued
    // or the writer dies; at once, on the caller's thread, when that is so already. A later
    // request replaces an earlier one not yet due. The call is made with the writer's lock
    // free, so that notice may take locks of its own (no lock is taken under the writer's), and
    // after the bytes it tells of have left the queue; it never outlives stop, which joins the
    // thread. notice must not call back into this writer.
    void noticeWhenQueuedBelow(int64_t budgetBytes, std::function<void()> notice) EXCLUDES(mutex_);
    // Joins the thread; appends are ignored from now on.
    void stop() EXCLUDES(mutex_);

    // The socket failed: the queue was dropped and the thread has ended.
    bool isDead() const { return dead_.load(std::memory_order_acquire); }
    // Total time spent waiting for room in the socket, a wait under way included.
    int64_t blockedMicros() const EXCLUDES(mutex_);

private:
    void run();
    // Takes the bytes the last send carried out of the queue, wakes the waiters it let through
    // and gives the notice that became due.
    void consume(size_t sent) EXCLUDES(mutex_);
    // Waits for the next bytes to send; empty once stopping.
    std::span<const char> nextBytes() EXCLUDES(mutex_);
    // Sends the first of the bytes, waiting for room as long as the socket has none; how many
    // went, or 0 when the writer must end (stop or a failed socket).
    size_t sendSome(std::span<const char> bytes);
    // Until the socket has room or the writer stops.
    void waitForRoom() EXCLUDES(mutex_);
    void roomSeen() EXCLUDES(mutex_);
    void die() EXCLUDES(mutex_);
    int64_t queuedLocked() const REQUIRES(mutex_);
    // The pending notice when its condition holds, taken out so that it is called once, by the
    // caller, after it has let go of the lock; empty otherwise.
    std::function<void()> takeDueNoticeLocked() REQUIRES(mutex_);

    const SOCKET socket_;
    Clock& clock_;
    SocketPoller& poller_;
    const SocketPoller::Id pollId_;
    mutable Mutex mutex_;
    // The thread waits for bytes, for room in the socket, or for a stop.
    std::condition_variable dataReady_;
    std::condition_variable progress_;  // waiters for the queue to shrink
    // Bytes a send is carrying stay at the front of the queue until the socket took them.
    BlockQueue queue_ GUARDED_BY(mutex_);
    // Waiters in waitUntilQueuedBelow, and the largest of their budgets: the thread wakes them
    // only once the queue is below it, rather than after every send.
    int waiters_ GUARDED_BY(mutex_) = 0;
    int64_t wakeBelow_ GUARDED_BY(mutex_) = 0;
    // The pending drain notice and its threshold; empty once called.
    std::function<void()> notice_ GUARDED_BY(mutex_);
    int64_t noticeBelow_ GUARDED_BY(mutex_) = 0;
    bool room_ GUARDED_BY(mutex_) = false;  // the poller saw room since the wait began
    // Set under the mutex; the thread also reads it without, after each wait for room.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dead_{false};
    int64_t blockedMicros_ GUARDED_BY(mutex_) = 0;
    int64_t blockedSinceNs_ GUARDED_BY(mutex_) = 0; // 0 while not waiting for room
    std::thread thread_;
};

} // namespace Vonari
