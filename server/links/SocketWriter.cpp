/*
 * Sends queued bytes over a non-blocking socket from a thread of its own, so that callers only
 * append and return. The thread takes the queue's front, sends it without the lock and then
 * removes what the socket took; when the socket is full it arms the poller and sleeps until
 * roomSeen. As the backlog falls, blocked waiters and one stored notice are told. Stop leaves
 * unsent bytes behind, while a failed send marks the writer dead and clears the queue. All of this
 * state is shared under mutex_.
 */
#include "links/SocketWriter.h"

#include "base/Clock.h"
#include "base/FlightRecorder.h"
#include "base/MutexLock.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

namespace Vonari {

SocketWriter::SocketWriter(SOCKET socket, Clock& clock, SocketPoller& poller)
    : socket_(socket),
      clock_(clock),
      poller_(poller),
      pollId_(poller_.add(socket_, [this](unsigned) { roomSeen(); }))
{
    // Started in the body, once the poller registration that waitForRoom relies on exists.
    thread_ = std::thread([this] { run(); });
}

SocketWriter::~SocketWriter()
{
    stop();
}

void SocketWriter::enqueue(const char* data, size_t length)
{
    if (data == nullptr || length == 0)
        return;
    {
        MutexLock lock(mutex_);
        // Bytes offered after a stop are dropped without word to the caller. Relaxed is enough,
        // since stop sets the flag under this same mutex.
        if (stopping_.load(std::memory_order_relaxed))
            return;
        queue_.append(data, length);
    }
    // One is enough: only the writer's thread waits on dataReady_.
    dataReady_.notify_one();
}

void SocketWriter::enqueueFramed(const char* header, size_t headerLength, const char* payload,
                                 size_t payloadLength)
{
    if (header == nullptr || headerLength == 0)
        return;
    {
        MutexLock lock(mutex_);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        // Both appends share one lock, so no other caller's bytes can come between a header and
        // its payload.
        queue_.append(header, headerLength);
        queue_.append(payload, payloadLength);
    }
    dataReady_.notify_one();
}

void SocketWriter::enqueueGather(const Piece* pieces, size_t count)
{
    if (pieces == nullptr || count == 0)
        return;
    // Stays false when every piece is empty, and the thread is then left asleep.
    bool appended = false;
    {
        MutexLock lock(mutex_);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        for (const Piece& piece : std::span(pieces, count)) {
            if (piece.data == nullptr || piece.length == 0)
                continue;
            queue_.append(piece.data, piece.length);
            appended = true;
        }
    }
    if (appended)
        dataReady_.notify_one();
}

void SocketWriter::enqueueBlock(BlockQueue::Block& block, size_t length)
{
    // On this return and the one for a stop, the block is left untouched with the caller.
    if (!block || length == 0)
        return;
    {
        MutexLock lock(mutex_);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        queue_.handOver(block, length);
    }
    dataReady_.notify_one();
}

int64_t SocketWriter::queuedBytes() const
{
    MutexLock lock(mutex_);
    return queuedLocked();
}

int64_t SocketWriter::blockedMicros() const
{
    MutexLock lock(mutex_);
    if (blockedSinceNs_ == 0)
        return blockedMicros_;
    // Counts the wait under way too: with 5000 stored, a start at 2,000,000 ns and now at
    // 5,000,000 ns, the result is 8000.
    return blockedMicros_ + (clock_.nowNs() - blockedSinceNs_) / 1000;
}

int64_t SocketWriter::heldBytes() const
{
    MutexLock lock(mutex_);
    // Whole blocks, however little of each is in use, so this can exceed queuedBytes.
    return static_cast<int64_t>(queue_.heldBlocks() * BlockQueue::kBlockBytes);
}

int64_t SocketWriter::queuedLocked() const
{
    return static_cast<int64_t>(queue_.unreadBytes());
}

bool SocketWriter::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    MutexLock lock(mutex_);
    const auto done = [&] {
        mutex_.assertHeld();
        return queuedLocked() < budgetBytes || stopping_.load() || dead_.load();
    };
    if (milliseconds > 0 && !done()) {
        ++waiters_;
        // The largest budget decides when to wake. With waiters at 1000 and 4000, a backlog of
        // 3000 wakes both, and the first goes back to sleep on its own test.
        wakeBelow_ = std::max(wakeBelow_, budgetBytes);
        progress_.wait_for(lock.native(), std::chrono::milliseconds(milliseconds), done);
        // A larger budget of a waiter gone before stays until the last one leaves: a wake too
        // many, never one too few.
        if (--waiters_ == 0)
            wakeBelow_ = 0;
    }
    // Tested afresh, because the wait also ends on a stop or a timeout, with the backlog perhaps
    // still too large.
    return queuedLocked() < budgetBytes;
}

bool SocketWriter::waitDrained(int milliseconds)
{
    return waitUntilQueuedBelow(1, milliseconds);
}

void SocketWriter::noticeWhenQueuedBelow(int64_t budgetBytes, std::function<void()> notice)
{
    std::function<void()> due;
    {
        MutexLock lock(mutex_);
        // There is room for one notice: a new one replaces an earlier one that has not run.
        notice_ = std::move(notice);
        noticeBelow_ = budgetBytes;
        due = takeDueNoticeLocked();
    }
    // Run after the lock is let go, so that the notice may call back into this writer's locking
    // methods.
    if (due)
        due();
}

std::function<void()> SocketWriter::takeDueNoticeLocked()
{
    // A dead writer counts as drained, or the notice might never come. The exchange empties the
    // slot, so a notice runs at most once.
    if (notice_ && (queuedLocked() < noticeBelow_ || dead_.load()))
        return std::exchange(notice_, {});
    return {};
}

void SocketWriter::stop()
{
    {
        MutexLock lock(mutex_);
        // Set under the lock, so that a waiter cannot test the flag, miss the notify and then
        // sleep. Later calls return here, which lets the destructor follow an explicit stop.
        if (stopping_.exchange(true))
            return;
    }
    dataReady_.notify_all();
    progress_.notify_all();
    // A notice can run on the writer's thread, so it must not call stop: the thread would be
    // joining itself.
    if (thread_.joinable())
        thread_.join();
    // Only after the join, since the thread may arm this id until it ends. mutex_ is not held,
    // because remove waits out a running roomSeen, which takes it.
    poller_.remove(pollId_);
}

void SocketWriter::run()
{
    FlightRecorder::nameThread("writer");
    for (;;) {
        const std::span<const char> bytes = nextBytes();
        if (bytes.empty())
            return;
        // Outside the lock, so that appends never wait for the network. The bytes stay put
        // meanwhile: only this thread reads the queue's front.
        const size_t sent = sendSome(bytes);
        if (sent == 0)
            return;
        // A send may take only part: of 4096 bytes with 1000 taken, 3096 stay queued for later
        // rounds.
        consume(sent);
    }
}

void SocketWriter::consume(size_t sent)
{
    std::function<void()> due;
    {
        MutexLock lock(mutex_);
        queue_.consume(sent);
        // Skips the notify while nobody waits or the backlog is still too large for every waiter.
        if (waiters_ != 0 && queuedLocked() < wakeBelow_)
            progress_.notify_all();
        due = takeDueNoticeLocked();
    }
    if (due)
        due();
}

std::span<const char> SocketWriter::nextBytes()
{
    MutexLock lock(mutex_);
    dataReady_.wait(lock.native(), [this] {
        mutex_.assertHeld();
        return stopping_.load() || !queue_.isEmpty();
    });
    // A stop wins over bytes still queued. The empty span it returns is what ends run.
    if (stopping_.load())
        return {};
    return queue_.front();
}

size_t SocketWriter::sendSome(std::span<const char> bytes)
{
    for (;;) {
        // Seen before every send: once the link stops its writer, the descriptor may be
        // closed and its number handed to another socket.
        if (stopping_.load())
            return 0;
        const int result = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (result > 0)
            return static_cast<size_t>(result);
        // Only a full socket is worth another try; any other outcome ends the writer for good.
        if (result != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) {
            die();
            return 0;
        }
        waitForRoom();
    }
}

void SocketWriter::waitForRoom()
{
    {
        MutexLock lock(mutex_);
        // Cleared before arming: roomSeen may run before this thread sleeps, and clearing
        // afterwards would lose that signal.
        room_ = false;
        blockedSinceNs_ = clock_.nowNs();
    }
    poller_.arm(pollId_, SocketPoller::Writable);
    MutexLock lock(mutex_);
    dataReady_.wait(lock.native(), [this] {
        mutex_.assertHeld();
        return room_ || stopping_.load();
    });
    // Setting the start back to 0 marks the wait as over, so blockedMicros does not count it
    // twice. Fractions are dropped: 2,500,999 ns adds 2500.
    blockedMicros_ += (clock_.nowNs() - std::exchange(blockedSinceNs_, 0)) / 1000;
}

void SocketWriter::roomSeen()
{
    {
        MutexLock lock(mutex_);
        // A failed socket is reported as writable too; the send that follows then meets the error.
        room_ = true;
    }
    dataReady_.notify_all();
}

void SocketWriter::die()
{
    std::function<void()> due;
    {
        // Marked dead under the lock that clears the queue: a waiter never sees a dead writer
        // still holding bytes that can no longer leave.
        MutexLock lock(mutex_);
        dead_.store(true, std::memory_order_release);
        queue_.clear();
        due = takeDueNoticeLocked();
    }
    // The cleared queue may satisfy every waiter, whatever its budget, so none is left to its
    // timeout.
    progress_.notify_all();
    if (due)
        due();
}

} // namespace Vonari
