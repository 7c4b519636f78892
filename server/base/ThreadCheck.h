#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Debug builds and sanitizer builds check; release builds carry nothing.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VONARI_THREAD_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VONARI_THREAD_CHECKS 1
#endif
#endif

namespace Vonari {

// Checks what a comment such as "session thread only" promises: the first thread that calls
// check owns the object, and a call from any other ends the process with a line naming what it
// touched. An object built on one thread and handed to another calls release at the hand-over,
// so that the next thread to check owns it; a thread that builds many objects for another (the
// waiting room, a session before its thread starts) does so inside a HandOver instead.
class ThreadCheck
{
public:
    // While one lives, the thread it lives on builds objects for another: its checks claim
    // nothing, though they still end the process on an object another thread owns, so that the
    // first check of the thread the objects are handed to makes it their owner.
    class HandOver
    {
    public:
#if VONARI_THREAD_CHECKS
        HandOver() { ++depth(); }
        ~HandOver() { --depth(); }
#else
        // Not trivial, so that a scope that holds one is no unused variable.
        HandOver() {}
        ~HandOver() {}
#endif
        HandOver(const HandOver&) = delete;
        HandOver& operator=(const HandOver&) = delete;

    private:
        friend class ThreadCheck;
#if VONARI_THREAD_CHECKS
        static int& depth()
        {
            thread_local int handingOver = 0;
            return handingOver;
        }
#endif
    };

    ThreadCheck() = default;
    // A copy is another object, which no thread owns yet; one assigned to keeps its owner.
    ThreadCheck(const ThreadCheck&) {}
    ThreadCheck& operator=(const ThreadCheck&) { return *this; }

#if VONARI_THREAD_CHECKS
    void check(const char* what) const
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id seen{};
        if (HandOver::depth() > 0)
            seen = owner.load();
        else if (owner.compare_exchange_strong(seen, self))
            return;
        if (seen == std::thread::id{} || seen == self)
            return;
        std::fprintf(stderr, "%s: called from a thread other than its own\n", what);
        std::abort();
    }
    void release() { owner.store(std::thread::id{}); }

private:
    mutable std::atomic<std::thread::id> owner{};
#else
    void check(const char*) const {}
    void release() {}
#endif
};

} // namespace Vonari
