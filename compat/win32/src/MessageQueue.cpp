/*
 * Gives each thread a queue for posted messages, messages sent from other threads and one pending
 * quit, found by thread id. post, send and postQuit store their item under the queue's lock, then
 * raise the generation word and announce it; next and nextSent take items out. A sender blocks in
 * SentMessage::wait until it is answered or its time runs out. discard and the queue's destructor
 * answer 0 for messages nobody will handle. Queues are shared pointers, so one taken from the map
 * outlives its removal.
 */
#include "MessageQueue.h"

#include "Waits.h"

#include <processthreadsapi.h>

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

// A queue lives as long as its thread, as on Windows, so that a later thread given the same id
// starts with an empty one rather than with what was left for the ended thread.
struct QueueOwner
{
    // Stays 0 until the thread asks queueOf for its own queue; with 0 the destructor has nothing
    // to remove.
    DWORD thread = 0;

    ~QueueOwner()
    {
        if (thread == 0)
            return;
        // Declared before the guard, so it is destroyed after the map is unlocked. The queue's
        // destructor may answer waiting senders and should not do so under that lock.
        std::shared_ptr<MessageQueue> ended;
        Queues& q = queues();
        std::lock_guard guard(q.lock);
        const auto found = q.byThread.find(thread);
        if (found == q.byThread.end())
            return;
        ended = std::move(found->second);
        q.byThread.erase(found);
    }
};

thread_local QueueOwner owner;

bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax)
{
    // 0 and 0 mean no filter; taken as a plain range they would let through message 0 alone.
    const bool anyMessage = filterMin == 0 && filterMax == 0;
    return (window == nullptr || message.hwnd == window) &&
           (anyMessage || (message.message >= filterMin && message.message <= filterMax));
}

} // namespace

void SentMessage::answer(LRESULT value)
{
    {
        std::lock_guard guard(lock);
        // The first answer stands, so a later 0 from discard or a destructor cannot replace it.
        if (result)
            return;
        result = value;
    }
    answered.notify_all();
}

LRESULT SentMessage::wait(std::chrono::milliseconds limit)
{
    std::unique_lock guard(lock);
    // The predicate covers an answer given before the wait began as well as wake-ups without one.
    answered.wait_for(guard, limit, [this] { return result.has_value(); });
    return result.value_or(0);
}

// Without this, senders whose messages were never taken would sleep until their limit.
MessageQueue::~MessageQueue()
{
    for (const std::shared_ptr<SentMessage>& message : sent)
        message->answer(0);
}

void MessageQueue::send(std::shared_ptr<SentMessage> message)
{
    {
        std::lock_guard guard(lock);
        sent.push_back(std::move(message));
        unseen = true;
    }
    // Raised only after the message is in the queue, so a waiter that sees the new value also
    // finds the message.
    generation.fetch_add(1);
    announce(*this);
}

std::shared_ptr<SentMessage> MessageQueue::nextSent()
{
    std::lock_guard guard(lock);
    if (sent.empty())
        return nullptr;
    std::shared_ptr<SentMessage> message = std::move(sent.front());
    sent.pop_front();
    return message;
}

void MessageQueue::setWaiting(bool asleep)
{
    std::lock_guard guard(lock);
    waiting = asleep;
}

bool MessageQueue::idle()
{
    std::lock_guard guard(lock);
    return waiting && messages.empty() && sent.empty();
}

size_t MessageQueue::posted()
{
    std::lock_guard guard(lock);
    return messages.size();
}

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
        // Kept apart from the messages so that it can come after them; a second quit replaces the
        // exit code of the first.
        quit = exitCode;
        unseen = true;
    }
    generation.fetch_add(1);
    announce(*this);
}

std::optional<MSG> MessageQueue::next(HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    std::lock_guard guard(lock);
    // Cleared by any look, even one that removes or matches nothing, so hasInput(false) stays
    // false until something new arrives.
    unseen = false;
    const auto found = std::ranges::find_if(
        messages, [&](const MSG& m) { return matches(m, window, filterMin, filterMax); });
    if (found != messages.end()) {
        const MSG message = *found;
        if (remove)
            messages.erase(found);
        return message;
    }
    // A queued message holds the quit back even when the filter rejects it. Once the queue is
    // empty, WM_QUIT is returned whatever the filter asks for.
    if (!quit || !messages.empty())
        return std::nullopt;
    const MSG message{nullptr, WM_QUIT, WPARAM(*quit), 0, 0, {}};
    if (remove)
        quit.reset();
    return message;
}

void MessageQueue::discard(HWND window)
{
    // Collected under the lock and answered after it is released, so that senders are not woken
    // while the queue is locked.
    std::deque<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard guard(lock);
        std::erase_if(messages, [window](const MSG& m) { return m.hwnd == window; });
        for (auto it = sent.begin(); it != sent.end();) {
            if ((*it)->message.hwnd == window) {
                unanswered.push_back(std::move(*it));
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::shared_ptr<SentMessage>& message : unanswered)
        message->answer(0);
}

bool MessageQueue::hasInput(bool anyQueued)
{
    std::lock_guard guard(lock);
    const bool queued = !messages.empty() || !sent.empty() || quit.has_value();
    return anyQueued ? queued : queued && unseen;
}

std::shared_ptr<MessageQueue> queueOf(DWORD thread)
{
    // The owner is thread-local, so only the thread itself can tie the queue to its own end. A
    // queue another thread made for this id is tied when its thread first calls here.
    if (thread == GetCurrentThreadId())
        owner.thread = thread;
    Queues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<MessageQueue>& queue = q.byThread[thread];
    if (queue == nullptr)
        queue = std::make_shared<MessageQueue>();
    return queue;
}

std::shared_ptr<MessageQueue> existingQueueOf(DWORD thread)
{
    Queues& q = queues();
    std::lock_guard guard(q.lock);
    const auto found = q.byThread.find(thread);
    return found != q.byThread.end() ? found->second : nullptr;
}

void dropQueues()
{
    // Declared before the guard, so the queues are destroyed with the map already unlocked.
    // Whoever still holds a shared pointer keeps the old queue, while queueOf makes a new one.
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> dropped;
    Queues& q = queues();
    std::lock_guard guard(q.lock);
    dropped.swap(q.byThread);
}

} // namespace compat
