#include "HandleTable.h"

#include "Failures.h"

#include <handleapi.h>
#include <processthreadsapi.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace compat {
namespace {

// Windows' handles are multiples of 4; these count up from there and are never reused.
constexpr uintptr_t kHandleStep = 4;

struct HandleBook
{
    std::mutex lock;
    uintptr_t last = 0;
    std::unordered_map<uintptr_t, HandleEntry> entries;
};

// Never destroyed: a thread still waiting when main returns (one a program never joins) looks
// its handles up after the static destructors have run.
HandleBook& handleBook()
{
    alignas(HandleBook) static std::byte storage[sizeof(HandleBook)];
    static HandleBook* const instance = new (storage) HandleBook;
    return *instance;
}

uintptr_t keyOf(HANDLE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

bool isPseudo(HANDLE handle)
{
    return handle == GetCurrentProcess() || handle == GetCurrentThread();
}

} // namespace

HANDLE addHandle(std::shared_ptr<KernelObject> object, DWORD access)
{
    HandleBook& t = handleBook();
    std::lock_guard guard(t.lock);
    t.last += kHandleStep;
    t.entries.emplace(t.last, HandleEntry{std::move(object), access});
    return reinterpret_cast<HANDLE>(t.last);
}

std::optional<HandleEntry> entryOf(HANDLE handle)
{
    if (handle == GetCurrentProcess())
        return HandleEntry{currentProcessObject(), kAllAccess};
    if (handle == GetCurrentThread())
        return HandleEntry{currentThreadObject(), kAllAccess};
    HandleBook& t = handleBook();
    std::lock_guard guard(t.lock);
    const auto found = t.entries.find(keyOf(handle));
    if (found == t.entries.end())
        return std::nullopt;
    return found->second;
}

bool removeHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> released; // let go of outside the lock
    HandleBook& t = handleBook();
    std::lock_guard guard(t.lock);
    const auto found = t.entries.find(keyOf(handle));
    if (found == t.entries.end())
        return false;
    released = std::move(found->second.object);
    t.entries.erase(found);
    return true;
}

std::vector<HandleRecord> handleRecords()
{
    HandleBook& t = handleBook();
    std::lock_guard guard(t.lock);
    std::vector<HandleRecord> records;
    for (const auto& [key, entry] : t.entries)
        records.push_back({reinterpret_cast<HANDLE>(key), entry.object});
    return records;
}

void closeAllHandles()
{
    std::unordered_map<uintptr_t, HandleEntry> closed;
    HandleBook& t = handleBook();
    std::lock_guard guard(t.lock);
    closed.swap(t.entries);
}

} // namespace compat

// The pseudo handles are no handles in the table; closing one does nothing, as on Windows.
BOOL WINAPI CloseHandle(HANDLE object)
{
    if (compat::failsByInjection("CloseHandle"))
        return FALSE;
    if (compat::isPseudo(object) || compat::removeHandle(object))
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
