/*
 * Checks event and thread calls of the Windows API, with emphasis on what a wait answers and which
 * last error a refused call leaves. Tables drive the cases that differ only in their arguments,
 * while the cases that need a second thread start one through a small owner class that waits for
 * its thread before letting go. A helper event or a look at the host thread's state tells the test
 * how far the other thread has come. Results cross threads in atomics and are read after the
 * writing thread has ended, which is why many waiters live in an inner block.
 */
#include "SleepsInSyscall.h"
#include "base/WideString.h"

#include <sim/Machine.h>
#include <fileapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vonari {
namespace {

// In milliseconds, so one minute. It bounds waits that should end at once, so that a lost wake-up
// shows as a failed check and not as a test that hangs.
constexpr DWORD kLongWait = 60'000;

// A thread started with CreateThread around a callable; its handle is closed at the end, once
// the thread has ended: the thread runs `body` until then.
class Thread
{
public:
    // The new thread gets `this` and may run before the constructor returns, so it may use only
    // what is initialised before `handle`. Since `body` is, the thread can call it at once.
    explicit Thread(std::function<void()> body)
        : body(std::move(body))
        , handle(CreateThread(nullptr, 0, &Thread::run, this, 0, &id))
    {
    }
    // Blocks until the body returns, so whatever the body waits for must be set before the object
    // goes out of scope. In return, locals the body captured by reference stay valid if they were
    // declared before the thread.
    ~Thread()
    {
        // CreateThread answers null on failure, and then there is nothing to wait for or close.
        if (handle != nullptr) {
            WaitForSingleObject(handle, INFINITE);
            CloseHandle(handle);
        }
    }
    // The running thread holds this object's address and the destructor closes the handle, so a
    // copy would mean two closes and a move would leave the thread with a stale pointer.
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The order of these three members matters, as members are initialised in the order of
    // declaration. `body` must be ready before the thread starts, and `id` must get its 0 before
    // CreateThread writes the real id; declared after `handle`, it would be overwritten with 0.
    std::function<void()> body;
    DWORD id = 0;
    HANDLE handle;

private:
    static DWORD WINAPI run(LPVOID self)
    {
        static_cast<Thread*>(self)->body();
        return 0;
    }
};

// One wrong use of the API: a call that must fail, and the last error it must leave behind.
struct Misuse
{
    const char* name;
    // Makes the call; answers whether it returned the failure result.
    std::function<bool()> call;
    DWORD error;
};

TEST(Events, MisuseFailsWithTheDocumentedResultAndLastError)
{
    // The cases tidy up after the failing call, some through CloseHandle and one through the
    // destructor of Thread. The last error is read after that, so these successful calls must
    // leave it as the failure set it.
    const Misuse cases[] = {
        {"closing a handle twice",
         [] {
             const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
             CloseHandle(event);
             return CloseHandle(event) == FALSE;
         },
         ERROR_INVALID_HANDLE},
        {"closing a handle never opened",
         [] { return CloseHandle(reinterpret_cast<HANDLE>(0x7FFC)) == FALSE; },
         ERROR_INVALID_HANDLE},
        {"waiting on a closed handle",
         [] {
             // Created set, so a wait that still found the event would answer WAIT_OBJECT_0 and
             // not fail.
             const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
             CloseHandle(event);
             return WaitForSingleObject(event, 0) == WAIT_FAILED;
         },
         ERROR_INVALID_HANDLE},
        {"waiting on several with one closed",
         [] {
             // Both start set and only the second is closed. The first could satisfy the wait by
             // itself, so the failure shows that a bad handle anywhere in the array refuses the
             // whole call.
             HANDLE events[] = {CreateEventW(nullptr, TRUE, TRUE, nullptr),
                                CreateEventW(nullptr, TRUE, TRUE, nullptr)};
             CloseHandle(events[1]);
             const bool failed = WaitForMultipleObjects(2, events, FALSE, 0) == WAIT_FAILED;
             CloseHandle(events[0]);
             return failed;
         },
         ERROR_INVALID_HANDLE},
        {"setting a thread as an event",
         [] {
             // The handle is valid but of the wrong kind. It stays open until `thread` is
             // destroyed, after the return value has been worked out.
             Thread thread([] {});
             return SetEvent(thread.handle) == FALSE;
         },
         ERROR_INVALID_HANDLE},
        {"resetting a file as an event",
         [] {
             const HANDLE file =
                 CreateFileW(W("/dev/null"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
             const bool failed = ResetEvent(file) == FALSE;
             CloseHandle(file);
             return failed;
         },
         ERROR_INVALID_HANDLE},
        {"opening a missing name",
         [] { return OpenEventW(SYNCHRONIZE, FALSE, W("Local\\Missing")) == nullptr; },
         ERROR_FILE_NOT_FOUND},
        {"setting through a handle opened only to wait",
         [] {
             const HANDLE created = CreateEventW(nullptr, TRUE, FALSE, W("WaitOnly"));
             // SYNCHRONIZE grants waiting but not changing the event, so the refusal comes from
             // this handle's rights and not from the event, which `created` may still set.
             const HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, W("WaitOnly"));
             const bool failed = SetEvent(opened) == FALSE;
             CloseHandle(opened);
             CloseHandle(created);
             return failed;
         },
         ERROR_ACCESS_DENIED},
        {"a name with a backslash past its scope",
         [] { return CreateEventW(nullptr, TRUE, FALSE, W("Local\\a\\b")) == nullptr; },
         ERROR_PATH_NOT_FOUND},
        {"waiting on none",
         [] { return WaitForMultipleObjects(0, nullptr, FALSE, 0) == WAIT_FAILED; },
         ERROR_INVALID_PARAMETER},
        {"a thread priority that is no level",
         [] { return SetThreadPriority(GetCurrentThread(), 7) == FALSE; },
         ERROR_INVALID_PARAMETER},
    };
    for (const Misuse& misuse : cases) {
        SCOPED_TRACE(misuse.name);
        // Clears what the case before left, as several in a row expect the same error and a stale
        // one would pass for a new one.
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(misuse.call());
        EXPECT_EQ(GetLastError(), misuse.error);
        // Each case must close all it opened, and a refused create or open must not leave a handle
        // behind.
        EXPECT_TRUE(sim::openHandles().empty());
    }
}

// One kind of event and the answers of the waits that follow a single set, in order.
struct ResetCase
{
    const char* name;
    BOOL manualReset;
    // What waits with no time-out answer after one SetEvent.
    std::vector<DWORD> waits;
};

TEST(Events, ManualResetStaysSetAndAutoResetReleasesOneWait)
{
    // The manual event answers all three waits, as a wait leaves it set. The automatic one is used
    // up by the first, so the second and third time out.
    const ResetCase cases[] = {
        {"manual", TRUE, {WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0}},
        {"auto", FALSE, {WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT}},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE event = CreateEventW(nullptr, c.manualReset, FALSE, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
        EXPECT_TRUE(SetEvent(event));
        for (const DWORD expected : c.waits)
            EXPECT_EQ(WaitForSingleObject(event, 0), expected);
        // The automatic event is already unset here, so this also shows that resetting an unset
        // event succeeds.
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
        CloseHandle(event);
    }
    // An initial state of set counts like one SetEvent: the first wait takes it and the second
    // times out.
    const HANDLE initiallySet = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(initiallySet);
}

TEST(Events, ASetWhileWaitingEndsTheWaitAndATimeOutEndsItWithout)
{
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Tells the test that the waiter has started, not that it already sleeps. If the set of
    // `event` comes first, the automatic event stays set until the wait takes it, so the result is
    // the same.
    const HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts as WAIT_FAILED, which the check below does not accept, so a waiter that never stored
    // its answer is noticed.
    std::atomic<DWORD> result{WAIT_FAILED};
    {
        Thread waiter([&] {
            SetEvent(waiting);
            result = WaitForSingleObject(event, INFINITE);
        });
        ASSERT_EQ(WaitForSingleObject(waiting, kLongWait), WAIT_OBJECT_0);
        EXPECT_TRUE(SetEvent(event));
    }
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // The set was taken by the wait it ended.
    EXPECT_EQ(WaitForSingleObject(event, 50), DWORD(WAIT_TIMEOUT));
    CloseHandle(waiting);
    CloseHandle(event);
}

// As on Windows, a set releases every thread then waiting on a manual-reset event, though a reset
// follows before they run again: the threads sleep, so they cannot have looked in between.
// Several waiters, on the event alone and on it among others, so that some still sleep when
// the reset comes.
TEST(Events, ASetReleasesEveryWaitOnAManualResetEventThoughAResetFollowsAtOnce)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Stays unset for the whole test, so a wait on `several` can end only through `event`, at
    // index 1.
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE several[] = {never, event};
    constexpr size_t kWaiters = 8;
    // Zero until a waiter has stored its host thread id, which the test needs to look up that
    // thread's state.
    std::array<std::atomic<pid_t>, kWaiters> hosts{};
    std::array<std::atomic<DWORD>, kWaiters> results;
    for (std::atomic<DWORD>& result : results)
        result = WAIT_FAILED;
    {
        std::vector<std::unique_ptr<Thread>> waiters;
        for (size_t i = 0; i < kWaiters; ++i) {
            // `i` is captured by value because the loop changes it while the threads start; the
            // arrays are shared by reference and outlive the block. The unique_ptr keeps each
            // Thread at a fixed address while the vector grows.
            waiters.push_back(std::make_unique<Thread>([&, i] {
                hosts[i] = gettid();
                // Even waiters wait on the event alone and answer WAIT_OBJECT_0; odd ones wait on
                // both and answer WAIT_OBJECT_0 + 1.
                results[i] = i % 2 == 0 ? WaitForSingleObject(event, INFINITE)
                                        : WaitForMultipleObjects(2, several, FALSE, INFINITE);
            }));
        }
        const std::chrono::milliseconds patience(10'000);
        // The set must not come before all eight sleep in the futex call. A thread that arrived
        // after the reset would rightly find the event unset and prove nothing.
        for (const std::atomic<pid_t>& host : hosts)
            EXPECT_TRUE(sleepsInSyscall(host, {SYS_futex}, patience));
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(ResetEvent(event));
        // One deadline for all the waiters together, so the loop takes about ten seconds at worst
        // and not ten for each of the eight.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (const std::unique_ptr<Thread>& waiter : waiters) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Past the deadline `left` is negative, and -1 cast to DWORD is 4294967295, which is
            // INFINITE. Clamped to 0, the wait only asks whether the thread has ended.
            const DWORD leftMs = DWORD(std::max<int64_t>(left.count(), 0));
            // This is the check that the first set released the thread. The results below cannot
            // show it, since a thread let go by the later set stores the same answer.
            EXPECT_EQ(WaitForSingleObject(waiter->handle, leftMs), WAIT_OBJECT_0);
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
        // Lets go of the threads the set left waiting, so that they end.
        SetEvent(event);
    }
    for (size_t i = 0; i < kWaiters; ++i)
        EXPECT_EQ(results[i].load(), i % 2 == 0 ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1) << i;
    CloseHandle(never);
    CloseHandle(event);
}

TEST(Events, WaitingForAnyAnswersTheLowestSignalledIndex)
{
    HANDLE events[3];
    for (HANDLE& event : events)
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Set in the order 2, 1 so that the answers 1, 2 can only come from the index, not from which
    // was set first. Each wait takes just the event it answers, so the third finds none left.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), DWORD(WAIT_TIMEOUT));
    SetLastError(ERROR_SUCCESS);
    // The third argument asks to wait for all the events at once, which is refused with an error
    // of its own and not treated as a time-out.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    for (const HANDLE event : events)
        CloseHandle(event);
}

// Unnamed events ring this process's bell, named ones the namespace's: a wait on both is woken
// by either.
TEST(Events, AWaitOnSeveralIsWokenByAnyOfThemFromAnotherThread)
{
    HANDLE events[] = {CreateEventW(nullptr, FALSE, FALSE, W("Several")),
                       CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    // Automatic, so the wait for it also unsets it and the second round can use it again.
    const HANDLE waiting = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Wakes the wait first through the unnamed event at index 1, then through the named one at
    // index 0. The wait takes the set it answers, so the second round starts with both unset.
    for (const DWORD index : {1u, 0u}) {
        SCOPED_TRACE(index);
        std::atomic<DWORD> result{WAIT_FAILED};
        {
            Thread waiter([&] {
                SetEvent(waiting);
                result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            });
            ASSERT_EQ(WaitForSingleObject(waiting, kLongWait), WAIT_OBJECT_0);
            SetEvent(events[index]);
        }
        EXPECT_EQ(result.load(), WAIT_OBJECT_0 + index);
    }
    for (const HANDLE event : {events[0], events[1], waiting})
        CloseHandle(event);
}

TEST(Threads, AThreadHandleIsSignalledWhenTheThreadEnds)
{
    // Holds the thread inside its body, so that the first look at the handle is sure to find it
    // still running.
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> idInside{0};
    Thread thread([&] {
        idInside = GetCurrentThreadId();
        WaitForSingleObject(go, kLongWait);
    });
    ASSERT_NE(thread.handle, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread.handle, 0), DWORD(WAIT_TIMEOUT));
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread.handle, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(idInside.load(), thread.id);
    // Still signalled: a thread ends once.
    EXPECT_EQ(WaitForSingleObject(thread.handle, 0), WAIT_OBJECT_0);
    CloseHandle(go);
}

TEST(Threads, PrioritiesAreKeptPerThread)
{
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The value GetThreadPriority gives on failure, so neither a failed call nor a body that never
    // ran can pass the check below.
    std::atomic<int> seenInside{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<BOOL> setInside{FALSE};
    Thread thread([&] {
        WaitForSingleObject(go, kLongWait);
        seenInside = GetThreadPriority(GetCurrentThread());
        setInside = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    });
    // The thread is held at `go` until its priority has been changed from outside; otherwise it
    // might read its own priority too early.
    EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(thread.handle, THREAD_PRIORITY_HIGHEST));
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread.handle, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(seenInside.load(), THREAD_PRIORITY_HIGHEST);
    EXPECT_TRUE(setInside.load());
    // Read after the thread has ended: the open handle still answers with the last priority, the
    // one the thread gave itself. The test's own thread must have kept its normal one.
    EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    CloseHandle(go);
}

} // namespace
} // namespace Vonari
