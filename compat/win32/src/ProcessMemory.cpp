// Memory in the machine's simulated processes, and the calls on it from outside.

#include "ProcessMemory.h"

#include "Failures.h"
#include "ProcessTable.h"
#include "ThisProcess.h"

#include <errhandlingapi.h>
#include <memoryapi.h>
#include <sim/Processes.h>
#include <winerror.h>
#include <winprocesses.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace compat {
namespace {

// Gives each simulated process a set of separate memory blocks and implements the Windows calls
// that allocate, free and read them from outside. The calls check their arguments, turn the handle
// into a process with processOf and then work on its ProcessMemory, which guards its blocks with
// its own mutex. ReadProcessMemory also serves this process's own memory, and passes each size
// through allowedRead, where a test can arm one shortened read.
constexpr uint64_t kPageSize = 4096;

struct ShortRead
{
    std::mutex lock;
    unsigned countdown = 0; // 0: none armed
    size_t bytes = 0;
};

ShortRead& shortRead()
{
    static ShortRead instance;
    return instance;
}

// The room this read may fill: all of `size`, or what a short read armed for it allows.
size_t allowedRead(size_t size)
{
    ShortRead& s = shortRead();
    std::lock_guard guard(s.lock);
    // With a countdown of 2, the first read lowers it to 1 and gets its full size, the second
    // reaches 0 and is shortened, and later reads find 0 and are full again.
    if (s.countdown == 0 || --s.countdown != 0)
        return size;
    return std::min(size, s.bytes);
}

} // namespace

uint64_t ProcessMemory::place(size_t size, bool reserved)
{
    std::lock_guard guard(lock);
    const uint64_t address = next;
    // Rounds up to whole pages and leaves one more as a gap: 5000 bytes advance the next address
    // by 8192 + 4096 = 12288. Addresses are not reused after a release, so an old one cannot reach
    // a newer block.
    next += (size + kPageSize - 1) / kPageSize * kPageSize + kPageSize;
    blocks.emplace(address, Block{std::vector<uint8_t>(size), reserved});
    return address;
}

bool ProcessMemory::release(uint64_t address)
{
    std::lock_guard guard(lock);
    const auto found = blocks.find(address);
    // Needs the exact start of a block, and one placed with `reserved` set.
    if (found == blocks.end() || !found->second.reserved)
        return false;
    blocks.erase(found);
    return true;
}

size_t ProcessMemory::reservedBlocks()
{
    std::lock_guard guard(lock);
    return size_t(std::ranges::count_if(blocks, [](const auto& b) { return b.second.reserved; }));
}

// Takes no lock itself; callers must hold it, and keep it while they use the returned pointer.
ProcessMemory::Block* ProcessMemory::blockAt(uint64_t address, size_t& offset)
{
    // Finds the first block that starts after the address; the one before it is the only
    // candidate. With blocks at 0x1000 and 0x5000, address 0x1010 finds 0x5000, steps back to
    // 0x1000 and has offset 0x10.
    auto found = blocks.upper_bound(address);
    if (found == blocks.begin())
        return nullptr;
    --found;
    offset = size_t(address - found->first);
    return offset < found->second.bytes.size() ? &found->second : nullptr;
}

size_t ProcessMemory::read(uint64_t address, void* out, size_t size)
{
    std::lock_guard guard(lock);
    size_t offset = 0;
    Block* block = blockAt(address, offset);
    if (block == nullptr)
        return 0;
    // Cannot underflow, since blockAt returns only blocks whose size is greater than the offset.
    const size_t copied = std::min(size, block->bytes.size() - offset);
    std::memcpy(out, block->bytes.data() + offset, copied);
    return copied;
}

bool ProcessMemory::write(uint64_t address, const void* bytes, size_t size)
{
    std::lock_guard guard(lock);
    size_t offset = 0;
    Block* block = blockAt(address, offset);
    if (block == nullptr || block->bytes.size() - offset < size)
        return false;
    std::memcpy(block->bytes.data() + offset, bytes, size);
    return true;
}

void disarmShortReads()
{
    ShortRead& s = shortRead();
    std::lock_guard guard(s.lock);
    // A zero countdown is enough to disarm; the byte limit is then not looked at.
    s.countdown = 0;
}

} // namespace compat

LPVOID WINAPI VirtualAllocEx(HANDLE process, LPVOID address, SIZE_T size, DWORD allocationType,
                             DWORD protect)
{
    using namespace compat;
    if (failsByInjection("VirtualAllocEx"))
        return nullptr;
    // Just one form of the call is modelled: committed and reserved together, read-write, at an
    // address the process chooses.
    if (address != nullptr || size == 0 || allocationType != (MEM_COMMIT | MEM_RESERVE)
        || protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::shared_ptr<SimulatedProcess> found = processOf(process, PROCESS_VM_OPERATION);
    if (found == nullptr)
        return nullptr;
    return reinterpret_cast<LPVOID>(found->memory().place(size, true));
}

BOOL WINAPI VirtualFreeEx(HANDLE process, LPVOID address, SIZE_T size, DWORD freeType)
{
    using namespace compat;
    // MEM_RELEASE frees a whole block, so Windows requires a size of zero with it.
    if (size != 0 || freeType != MEM_RELEASE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<SimulatedProcess> found = processOf(process, PROCESS_VM_OPERATION);
    if (found == nullptr)
        return FALSE;
    if (!found->memory().release(reinterpret_cast<uint64_t>(address))) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size,
                              SIZE_T* bytesRead)
{
    using namespace compat;
    if (failsByInjection("ReadProcessMemory"))
        return FALSE;
    // Cleared before the argument and handle checks, so a caller refused by those sees zero bytes.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (buffer == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t address = reinterpret_cast<uint64_t>(baseAddress);
    // Counts towards an armed short read even if the process handle turns out to be unusable.
    const size_t room = allowedRead(size);
    size_t copied = 0;
    if (namesThisProcess(process)) {
        // This process's own memory is read completely or not at all, while a simulated block can
        // give its first part.
        copied = readOwnMemory(address, buffer, room) ? room : 0;
    } else {
        const std::shared_ptr<SimulatedProcess> found = processOf(process, PROCESS_VM_READ);
        if (found == nullptr)
            return FALSE;
        copied = found->memory().read(address, buffer, room);
    }
    if (bytesRead != nullptr)
        *bytesRead = copied;
    // A partial copy is reported as a failure, but the bytes and their count stay with the caller:
    // asking for 100 bytes when 40 remain in the block delivers 40 and ERROR_PARTIAL_COPY.
    if (copied < size) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

namespace sim {

void shortenRead(SIZE_T bytes, unsigned nth)
{
    compat::ShortRead& s = compat::shortRead();
    std::lock_guard guard(s.lock);
    // 1 shortens the very next read, and 0 arms nothing.
    s.countdown = nth;
    s.bytes = bytes;
}

size_t reservedBlocks(DWORD process)
{
    const std::shared_ptr<compat::SimulatedProcess> found = compat::findProcess(process);
    return found != nullptr ? found->memory().reservedBlocks() : 0;
}

} // namespace sim
