// Local memory: the blocks handed out are remembered, so LocalFree refuses a foreign or freed
// pointer instead of freeing it.

#include "LocalMemory.h"

#include <errhandlingapi.h>
#include <localmemory.h>
#include <sim/LocalMemory.h>
#include <winerror.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace {

struct LocalBlocks
{
    std::mutex lock;
    // Blocks from allocateLocal that have not been freed yet.
    std::set<void*> out;
};

LocalBlocks& localBlocks()
{
    static LocalBlocks instance;
    return instance;
}

} // namespace

namespace compat {

void* allocateLocal(size_t bytes)
{
    // Asks for at least one byte, because calloc may return null for size 0, which the caller
    // would take for a lack of memory.
    void* block = std::calloc(1, bytes > 0 ? bytes : 1);
    if (block == nullptr)
        return nullptr;
    LocalBlocks& b = localBlocks();
    std::lock_guard guard(b.lock);
    b.out.insert(block);
    return block;
}

} // namespace compat

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    if (memory == nullptr)
        return nullptr;
    LocalBlocks& b = localBlocks();
    std::lock_guard guard(b.lock);
    // The pointer is only looked up, not followed. When it is unknown the handle itself is
    // returned, which is how LocalFree reports failure.
    if (b.out.erase(memory) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    std::free(memory);
    return nullptr;
}

namespace sim {

size_t localBlocksOut()
{
    LocalBlocks& b = localBlocks();
    std::lock_guard guard(b.lock);
    return b.out.size();
}

// Frees what the program never gave back, so pointers it still holds are invalid from here on.
void resetLocalMemory()
{
    LocalBlocks& b = localBlocks();
    std::lock_guard guard(b.lock);
    for (void* block : b.out)
        std::free(block);
    b.out.clear();
}

} // namespace sim
