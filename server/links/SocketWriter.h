#pragma once

#include "links/ByteQueue.h"

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Vonari {

// Drains a byte queue into one socket on a thread of its own, so that the session thread
// only appends and never waits on the network. The socket stays the caller's to close, and
// only after this writer has stopped.
class SocketWriter
{
public:
    static constexpr size_t kChunkBytes = 65536;
    // How long one wait for socket room lasts, and so how late a stop can be seen.
    static constexpr int kPollTimeoutMs = 100;

    struct Piece
    {
        const char* data;
        size_t length;
    };

    // Starts the thread.
    explicit SocketWriter(SOCKET socket);
    ~SocketWriter();

    SocketWriter(const SocketWriter&) = delete;
    SocketWriter& operator=(const SocketWriter&) = delete;

    void enqueue(const char* data, size_t length);
    // The header and then the payload in one step; nothing at all without a header.
    void enqueueFramed(const char* header, size_t headerLength, const char* payload,
                       size_t payloadLength);
    // Every non-empty piece, in order, in one step.
    void enqueueGather(const Piece* pieces, size_t count);

    // Unsent queue bytes plus those taken into the thread's chunk and not yet sent.
    int64_t queuedBytes() const;
    // True when queuedBytes is below the budget, after waiting at most that long for it;
    // returns early once the writer stopped or died. 0 ms or less means no waiting.
    bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds);
    bool waitDrained(int milliseconds);
    // Joins the thread; appends are ignored from now on.
    void stop();

    // The socket failed: the queue was dropped and the thread has ended.
    bool isDead() const { return dead_.load(std::memory_order_acquire); }
    // Total time spent waiting for room in the socket.
    int64_t blockedMicros() const { return blockedMicros_.load(std::memory_order_relaxed); }

private:
    void run();
    // Sends one chunk whole; false when the writer must end (stop or a failed socket).
    bool sendChunk(const char* chunk, size_t length);
    void waitForRoom();
    void die();
    void finishChunk();
    // Caller holds mutex.
    int64_t queuedLocked() const;

    const SOCKET socket_;
    mutable std::mutex mutex_;
    std::condition_variable dataReady_; // the thread waits for bytes or a stop
    std::condition_variable progress_;  // waiters for the queue to shrink
    ByteQueue queue_;
    int64_t inFlight_ = 0; // taken into the chunk, not yet accepted by the socket
    // Set under the mutex; the thread also reads it without, after each wait for room.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dead_{false};
    std::atomic<int64_t> blockedMicros_{0};
    std::thread thread_;
};

} // namespace Vonari
