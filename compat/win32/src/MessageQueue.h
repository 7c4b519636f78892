#pragma once

// A thread's message queue: what was posted to the thread and its windows, in order, what was
// sent to its windows from other threads, and the quit its thread asked for. A wait sleeps on
// its word, which changes with every post and send.

#include "HandleTable.h"

#include <winuser.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace compat {

// A message sent to a window of another thread: its sender waits for the answer, which the
// window's thread gives when it next looks at its queue, or 0 when the window or the queue
// goes first.
class SentMessage
{
public:
    explicit SentMessage(const MSG& message) : message(message) {}

    const MSG message;

    void answer(LRESULT result);
    // The answer, or 0 when none came within the limit.
    LRESULT wait(std::chrono::milliseconds limit);

private:
    std::mutex lock;
    std::condition_variable answered;
    std::optional<LRESULT> result;
};

class MessageQueue final : public Waitable
{
public:
    ~MessageQueue();

    void post(const MSG& message);
    void postQuit(int exitCode);
    void send(std::shared_ptr<SentMessage> message);
    // The oldest message sent and not yet delivered, taken out; null when none waits.
    std::shared_ptr<SentMessage> nextSent();
    // The oldest message that matches, taken out when `remove`; WM_QUIT once nothing else
    // is queued and a quit was posted. Every look makes what is queued old.
    std::optional<MSG> next(HWND window, UINT filterMin, UINT filterMax, bool remove);
    // Drops what was posted to the window, and answers 0 to what was sent to it.
    void discard(HWND window);

    // Any message at all, or (anyQueued false) one posted since the last look.
    bool hasInput(bool anyQueued);

    // Marks the thread as asleep in GetMessageW, waiting for its next message.
    void setWaiting(bool waiting);
    // Asleep in GetMessageW with nothing queued.
    bool idle();
    size_t posted();

    std::atomic<uint32_t>& word() override { return generation; }
    bool shared() const override { return false; }
    // As a waitable the queue is signalled by any message it holds.
    bool take(uint32_t) override { return hasInput(true); }

private:
    std::mutex lock;
    std::deque<MSG> messages;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::optional<int> quit;
    bool waiting = false;
    bool unseen = false;
    std::atomic<uint32_t> generation{0};
};

// The queue of the thread (GetCurrentThreadId's value), made on first use.
std::shared_ptr<MessageQueue> queueOf(DWORD thread);
// The queue of the thread if it has one.
std::shared_ptr<MessageQueue> existingQueueOf(DWORD thread);
void dropQueues();

} // namespace compat
