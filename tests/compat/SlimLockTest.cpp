/*
 * Exercises slim reader/writer locks through the Windows calls. Several threads add to one plain
 * counter under the exclusive lock, a single thread tries every mix of shared and exclusive holds,
 * and a waiting writer is let in by the last reader. The writer reports through an event, so the
 * main thread can bound its waits.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr DWORD kLockWait = 60'000;

TEST(SlimLocks, ExclusiveOwnersTakeTurns)
{
    SRWLOCK lock = SRWLOCK_INIT;
    int counter = 0; // plain: the lock alone orders the writes
    constexpr int kThreads = 4;
    constexpr int kRounds = 20'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                AcquireSRWLockExclusive(&lock);
                ++counter;
                ReleaseSRWLockExclusive(&lock);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A lost update would leave less than 4 * 20,000 = 80,000.
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(SlimLocks, SharedOwnersShareAndExcludeAnExclusiveOne)
{
    SRWLOCK lock;
    InitializeSRWLock(&lock);
    AcquireSRWLockShared(&lock);
    EXPECT_TRUE(TryAcquireSRWLockShared(&lock));
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockShared(&lock);
    // One of the two shared holds is still out, so a writer must stay refused.
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockShared(&lock);
    ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
    // The refusals hold even on the owning thread, since these locks are not recursive.
    EXPECT_FALSE(TryAcquireSRWLockShared(&lock));
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockExclusive(&lock);
}

TEST(SlimLocks, AWaitingWriterGetsTheLockWhenTheLastReaderLeaves)
{
    SRWLOCK lock = SRWLOCK_INIT;
    const HANDLE acquired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AcquireSRWLockShared(&lock);
    AcquireSRWLockShared(&lock);
    std::thread writer([&] {
        AcquireSRWLockExclusive(&lock);
        SetEvent(acquired);
        ReleaseSRWLockExclusive(&lock);
    });
    ReleaseSRWLockShared(&lock);
    EXPECT_EQ(WaitForSingleObject(acquired, 20), DWORD(WAIT_TIMEOUT));
    ReleaseSRWLockShared(&lock);
    EXPECT_EQ(WaitForSingleObject(acquired, kLockWait), WAIT_OBJECT_0);
    // The writer still releases the lock after setting the event, so it must end before either
    // goes away.
    writer.join();
    CloseHandle(acquired);
}

} // namespace
} // namespace Vonari
