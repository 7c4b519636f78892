#pragma once

// A thread's message queue: what was posted to the thread and its windows, in order, and the
// quit its thread asked for. A wait sleeps on its word, which changes with every post.

#include "HandleTable.h"

#include <winuser.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace compat {

class MessageQueue final : public Waitable
{
public:
    void post(const MSG& message);
    void postQuit(int exitCode);
    // The oldest message that matches, taken out when `remove`; WM_QUIT once nothing else
    // is queued and a quit was posted. Every look makes what is queued old.
    std::optional<MSG> next(HWND window, UINT filterMin, UINT filterMax, bool remove);
    // Drops what was posted to the window.
    void discard(HWND window);

    // Any message at all, or (anyQueued false) one posted since the last look.
    bool hasInput(bool anyQueued);

    std::atomic<uint32_t>& word() override { return generation; }
    bool shared() const override { return false; }
    // As a waitable the queue is signalled by any message it holds.
    bool take(uint32_t) override { return hasInput(true); }

private:
    std::mutex lock;
    std::deque<MSG> messages;
    std::optional<int> quit;
    bool unseen = false;
    std::atomic<uint32_t> generation{0};
};

// The queue of the thread (GetCurrentThreadId's value), made on first use.
std::shared_ptr<MessageQueue> queueOf(DWORD thread);
void dropQueues();

} // namespace compat
