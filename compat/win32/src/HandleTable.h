#pragma once

// The process's one table of kernel objects. A handle holds a reference to its object, so an
// object lives while any handle (or any running thread of its own) holds it; a handle is never
// reused, so one closed stays invalid.

#include <errhandlingapi.h>
#include <winerror.h>
#include <winnt.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

// What a wait sleeps on. The word changes whenever the object may have become signalled, so a
// waiter that read it before looking at the object sleeps only while nothing changed.
class Waitable
{
public:
    virtual std::atomic<uint32_t>& word() = 0;
    // The word lives in memory other processes map.
    virtual bool shared() const = 0;
    // True when signalled; takes the signal of an auto-reset event. `since` is the word as the
    // wait began: a manual-reset event set since then releases the wait even when it has been
    // reset again.
    virtual bool take(uint32_t since) = 0;

protected:
    ~Waitable() = default;
};

class KernelObject
{
public:
    virtual ~KernelObject() = default;
    virtual std::string_view kind() const = 0;
    virtual std::u16string_view name() const { return {}; }
    virtual Waitable* waitable() { return nullptr; }
};

// Every right an object has: what the creator of an object gets.
constexpr DWORD kAllAccess = 0x001FFFFF;

HANDLE addHandle(std::shared_ptr<KernelObject> object, DWORD access);

struct HandleEntry
{
    std::shared_ptr<KernelObject> object;
    DWORD access;
};
// Also the pseudo handles of the current process and thread, which allow everything.
std::optional<HandleEntry> entryOf(HANDLE handle);
// Takes the handle out of the table; false when it was not in it.
bool removeHandle(HANDLE handle);

// The object behind the handle when it is one of type Object and the handle allows `access`;
// else null, with the last error ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED.
template <typename Object>
std::shared_ptr<Object> objectAs(HANDLE handle, DWORD access)
{
    const std::optional<HandleEntry> entry = entryOf(handle);
    std::shared_ptr<Object> object =
        entry ? std::dynamic_pointer_cast<Object>(entry->object) : nullptr;
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((entry->access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

struct HandleRecord
{
    HANDLE handle;
    std::shared_ptr<KernelObject> object;
};
std::vector<HandleRecord> handleRecords();
// Closes every handle; the objects go as their last references do.
void closeAllHandles();

// Implemented with the threads and the process: what the pseudo handles stand for.
std::shared_ptr<KernelObject> currentThreadObject();
std::shared_ptr<KernelObject> currentProcessObject();

} // namespace compat
