#include "MessageQueue.h"

#include "Waits.h"

#include <algorithm>
#include <unordered_map>

namespace compat {
namespace {

struct Queues
{
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> byThread;
};

Queues& queues()
{
    static Queues instance;
    return instance;
}

bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax)
{
    const bool anyMessage = filterMin == 0 && filterMax == 0;
    return (window == nullptr || message.hwnd == window) &&
           (anyMessage || (message.message >= filterMin && message.message <= filterMax));
}

} // namespace

void MessageQueue::post(const MSG& message)
{
    {
        std::lock_guard guard(lock);
        messages.push_back(message);
        unseen = true;
    }
    generation.fetch_add(1);
    announce(*this);
}

void MessageQueue::postQuit(int exitCode)
{
    {
        std::lock_guard guard(lock);
        quit = exitCode;
        unseen = true;
    }
    generation.fetch_add(1);
    announce(*this);
}

std::optional<MSG> MessageQueue::next(HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    std::lock_guard guard(lock);
    unseen = false;
    const auto found = std::ranges::find_if(
        messages, [&](const MSG& m) { return matches(m, window, filterMin, filterMax); });
    if (found != messages.end()) {
        const MSG message = *found;
        if (remove)
            messages.erase(found);
        return message;
    }
    if (!quit || !messages.empty())
        return std::nullopt;
    const MSG message{nullptr, WM_QUIT, WPARAM(*quit), 0, 0, {}};
    if (remove)
        quit.reset();
    return message;
}

void MessageQueue::discard(HWND window)
{
    std::lock_guard guard(lock);
    std::erase_if(messages, [window](const MSG& m) { return m.hwnd == window; });
}

bool MessageQueue::hasInput(bool anyQueued)
{
    std::lock_guard guard(lock);
    const bool queued = !messages.empty() || quit.has_value();
    return anyQueued ? queued : queued && unseen;
}

std::shared_ptr<MessageQueue> queueOf(DWORD thread)
{
    Queues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<MessageQueue>& queue = q.byThread[thread];
    if (queue == nullptr)
        queue = std::make_shared<MessageQueue>();
    return queue;
}

void dropQueues()
{
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> dropped;
    Queues& q = queues();
    std::lock_guard guard(q.lock);
    dropped.swap(q.byThread);
}

} // namespace compat
