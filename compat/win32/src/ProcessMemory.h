#pragma once

// The memory of a simulated process: blocks at addresses of the process's own choosing, some
// reserved by callers through VirtualAllocEx and some placed by the machine's own stand-ins.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace compat {

class ProcessMemory
{
public:
    // A zeroed block of `size` bytes; its address. `reserved` marks a block VirtualAllocEx gave,
    // the only kind VirtualFreeEx releases.
    uint64_t place(size_t size, bool reserved);
    bool release(uint64_t address);
    size_t reservedBlocks();

    // Copies bytes within the one block that holds the address: how many, up to `size`.
    size_t read(uint64_t address, void* out, size_t size);
    // All of the bytes into the one block that holds the address, or nothing.
    bool write(uint64_t address, const void* bytes, size_t size);

private:
    struct Block
    {
        std::vector<uint8_t> bytes;
        bool reserved;
    };
    // The block holding the address, with the offset into it; null when none does.
    Block* blockAt(uint64_t address, size_t& offset);

    std::mutex lock;
    std::map<uint64_t, Block> blocks;
    uint64_t next = 0x7ff600000000;
};

// Disarms what sim::shortenRead armed.
void disarmShortReads();

} // namespace compat
