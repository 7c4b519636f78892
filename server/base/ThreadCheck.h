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
// so that the next thread to check owns it.
class ThreadCheck
{
public:
#if VONARI_THREAD_CHECKS
    void check(const char* what) const
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id seen{};
        if (owner.compare_exchange_strong(seen, self) || seen == self)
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
