#include "links/SocketWriter.h"

#include "base/FlightRecorder.h"

#include <array>
#include <chrono>
#include <memory>
#include <span>

namespace Vonari {

namespace {

struct alignas(32) Chunk
{
    std::array<char, SocketWriter::kChunkBytes> bytes;
};

} // namespace

SocketWriter::SocketWriter(SOCKET socket)
    : socket_(socket)
{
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
        std::lock_guard lock(mutex_);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        queue_.append(data, length);
    }
    dataReady_.notify_one();
}

void SocketWriter::enqueueFramed(const char* header, size_t headerLength, const char* payload,
                                 size_t payloadLength)
{
    if (header == nullptr || headerLength == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        queue_.append(header, headerLength);
        queue_.append(payload, payloadLength);
    }
    dataReady_.notify_one();
}

void SocketWriter::enqueueGather(const Piece* pieces, size_t count)
{
    if (pieces == nullptr || count == 0)
        return;
    bool appended = false;
    {
        std::lock_guard lock(mutex_);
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

int64_t SocketWriter::queuedBytes() const
{
    std::lock_guard lock(mutex_);
    return queuedLocked();
}

int64_t SocketWriter::queuedLocked() const
{
    return static_cast<int64_t>(queue_.unreadBytes()) + inFlight_;
}

bool SocketWriter::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    std::unique_lock lock(mutex_);
    if (milliseconds > 0) {
        progress_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            return queuedLocked() < budgetBytes || stopping_.load() || dead_.load();
        });
    }
    return queuedLocked() < budgetBytes;
}

bool SocketWriter::waitDrained(int milliseconds)
{
    return waitUntilQueuedBelow(1, milliseconds);
}

void SocketWriter::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_.exchange(true))
            return;
    }
    dataReady_.notify_all();
    progress_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SocketWriter::run()
{
    FlightRecorder::nameThread("writer");
    const auto chunk = std::make_unique_for_overwrite<Chunk>();
    for (;;) {
        size_t length = 0;
        {
            std::unique_lock lock(mutex_);
            dataReady_.wait(lock, [this] { return stopping_.load() || !queue_.isEmpty(); });
            if (stopping_.load())
                return;
            length = queue_.take(chunk->bytes.data(), kChunkBytes);
            inFlight_ = static_cast<int64_t>(length);
        }
        // Outside the lock, so that appends never wait for the network.
        if (!sendChunk(chunk->bytes.data(), length))
            return;
        finishChunk();
    }
}

bool SocketWriter::sendChunk(const char* chunk, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        // Seen before every send: once the link stops its writer, the descriptor may be
        // closed and its number handed to another socket.
        if (stopping_.load())
            return false;
        const int result = send(socket_, chunk + sent, static_cast<int>(length - sent), 0);
        if (result > 0) {
            sent += static_cast<size_t>(result);
            if (sent < length) {
                std::lock_guard lock(mutex_);
                inFlight_ = static_cast<int64_t>(length - sent);
            }
        } else if (result == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            waitForRoom();
        } else {
            die();
            return false;
        }
    }
    return true;
}

void SocketWriter::waitForRoom()
{
    const auto start = std::chrono::steady_clock::now();
    WSAPOLLFD entry{socket_, POLLWRNORM, 0};
    WSAPoll(&entry, 1, kPollTimeoutMs);
    const auto waited = std::chrono::steady_clock::now() - start;
    blockedMicros_.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(waited).count(),
                             std::memory_order_relaxed);
}

void SocketWriter::die()
{
    dead_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(mutex_);
        inFlight_ = 0;
        queue_.clear();
    }
    progress_.notify_all();
}

void SocketWriter::finishChunk()
{
    {
        std::lock_guard lock(mutex_);
        inFlight_ = 0;
    }
    progress_.notify_all();
}

} // namespace Vonari
