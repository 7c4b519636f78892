#include <windows.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int64_t residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// The sanitizers bring allocators of their own, which keep freed memory on purpose.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(ProcessHeap, CompactingGivesBackWhatAFinishedThreadFreed)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "a sanitizer's allocator keeps what is freed";
    constexpr size_t kBlocks = 16 * 1024;
    constexpr size_t kBlockBytes = 4096;
    constexpr int64_t kAllocatedKiB = kBlocks * kBlockBytes / 1024;
    // Small blocks from a thread's own arena, freed, stay with the allocator; one block kept
    // above them stops the arena from shrinking by itself.
    void* top = nullptr;
    std::thread([&top] {
        std::vector<void*> blocks(kBlocks);
        for (void*& block : blocks) {
            block = std::malloc(kBlockBytes);
            std::memset(block, 1, kBlockBytes);
        }
        top = std::malloc(kBlockBytes);
        for (void* block : blocks)
            std::free(block);
    }).join();

    const int64_t before = residentKiB();
    EXPECT_NE(HeapCompact(GetProcessHeap(), 0), 0u);
    const int64_t after = residentKiB();
    std::free(top);
    EXPECT_LT(after, before - kAllocatedKiB / 2) << before << " KiB before, " << after << " after";
}

TEST(ProcessHeap, CompactingAnotherHeapFails)
{
    EXPECT_EQ(HeapCompact(reinterpret_cast<HANDLE>(1), 0), 0u);
}

} // namespace
