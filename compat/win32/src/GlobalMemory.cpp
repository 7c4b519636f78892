// Global memory: each block a record of its bytes and lock count, behind a handle that is the
// record's key, so a freed or foreign handle is refused instead of followed.

#include "GlobalMemory.h"

#include "Failures.h"

#include <errhandlingapi.h>
#include <sim/Clipboard.h>
#include <winerror.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace compat {
namespace {

// system marks a block the program has handed over: GlobalFree then refuses it and
// globalMemoryBlocks leaves it out.
struct Block
{
    std::vector<std::byte> bytes;
    unsigned locks = 0;
    bool system = false;
};

// Handles count up in steps of 8 from here and are never reused.
constexpr uintptr_t kFirstBlock = 0x7000000;
constexpr uintptr_t kBlockStep = 8;

// lock guards both the counter and the map.
struct Blocks
{
    std::mutex lock;
    uintptr_t last = kFirstBlock;
    std::map<uintptr_t, Block> byHandle;
};

Blocks& blocks()
{
    static Blocks instance;
    return instance;
}

uintptr_t blockKey(HGLOBAL memory)
{
    return reinterpret_cast<uintptr_t>(memory);
}

// The block behind the handle, null with ERROR_INVALID_HANDLE for none; under the lock.
Block* blockOf(Blocks& b, HGLOBAL memory)
{
    const auto found = b.byHandle.find(blockKey(memory));
    if (found != b.byHandle.end())
        return &found->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace

bool giveToSystem(HGLOBAL memory)
{
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    Block* block = blockOf(b, memory);
    // blockOf has already set the error for an unknown handle; setting it here also covers a block
    // that was handed over before.
    if (block == nullptr || block->system) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (block->locks > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    block->system = true;
    return true;
}

// Looks at neither the owner nor the lock count, and an unknown handle is passed over without an
// error.
void freeGlobalBlock(HGLOBAL memory)
{
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    b.byHandle.erase(blockKey(memory));
}

void freeAllGlobalBlocks()
{
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    // last is kept, so a handle from before still finds nothing instead of a newer block.
    b.byHandle.clear();
}

} // namespace compat

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes)
{
    using namespace compat;
    if (failsByInjection("GlobalAlloc"))
        return nullptr;
    // GMEM_MOVEABLE is required and GMEM_ZEROINIT is the only other flag taken, so a fixed block,
    // whose handle would be its address, is refused.
    if ((flags & GMEM_MOVEABLE) == 0 || (flags & ~UINT(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    // Stepped before use, so the first handle is 0x7000008.
    b.last += kBlockStep;
    // Zeroed whether asked or not: the stand-in hands out no stale memory.
    b.byHandle.emplace(b.last, Block{std::vector<std::byte>(bytes), 0, false});
    return reinterpret_cast<HGLOBAL>(b.last);
}

LPVOID WINAPI GlobalLock(HGLOBAL memory)
{
    using namespace compat;
    if (failsByInjection("GlobalLock"))
        return nullptr;
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    Block* block = blockOf(b, memory);
    if (block == nullptr)
        return nullptr;
    // Locks nest, and each one needs its own GlobalUnlock. The bytes are never resized, so
    // repeated locks give the same address.
    ++block->locks;
    return block->bytes.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory)
{
    using namespace compat;
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    Block* block = blockOf(b, memory);
    if (block == nullptr)
        return FALSE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // After two locks, the first unlock leaves 1 and returns TRUE, the second reaches 0 and
    // returns FALSE. As FALSE also means failure, the last error is set to ERROR_SUCCESS to tell
    // them apart.
    if (--block->locks > 0)
        return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory)
{
    using namespace compat;
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    const Block* block = blockOf(b, memory);
    // Failure returns the handle itself and success returns null. A remaining lock does not stop
    // the free, and pointers from GlobalLock end with the block.
    if (block == nullptr || block->system) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    b.byHandle.erase(blockKey(memory));
    return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory)
{
    using namespace compat;
    Blocks& b = blocks();
    std::lock_guard guard(b.lock);
    const Block* block = blockOf(b, memory);
    // An empty block gives 0 too; only an unknown handle sets the last error.
    return block != nullptr ? block->bytes.size() : 0;
}

namespace sim {

size_t globalMemoryBlocks()
{
    compat::Blocks& b = compat::blocks();
    std::lock_guard guard(b.lock);
    return size_t(std::ranges::count_if(b.byHandle, [](const auto& entry) {
        return !entry.second.system;
    }));
}

} // namespace sim
