// Snapshots of the process table: this process and the simulated ones running.

#include "Failures.h"
#include "HandleTable.h"
#include "ProcessTable.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <handleapi.h>
#include <processthreadsapi.h>
#include <tlhelp32.h>
#include <winerror.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace compat {
namespace {

// Lists processes through the Toolhelp calls. CreateToolhelp32Snapshot copies the ids and file
// names of this process and the running simulated ones into a Snapshot behind a handle, so later
// starts and exits do not change it. Process32FirstW and Process32NextW both go through fillFrom
// to Snapshot::fill, and differ only in whether the cursor returns to the start.
struct SnapshotEntry
{
    DWORD id;
    std::u16string exeName;
};

class Snapshot final : public KernelObject
{
public:
    explicit Snapshot(std::vector<SnapshotEntry> taken) : entries(std::move(taken)) {}
    std::string_view kind() const override { return "snapshot"; }

    // Fills the record with the entry at the cursor and moves past it.
    BOOL fill(LPPROCESSENTRY32W record, bool fromFirst)
    {
        // Threads that share the handle also share the cursor.
        std::lock_guard guard(lock);
        // The caller must set dwSize before each call; a record of another size is refused without
        // moving the cursor.
        if (record == nullptr || record->dwSize != sizeof(PROCESSENTRY32W)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (fromFirst)
            cursor = 0;
        // The cursor stays at the end, so further Next calls keep failing until First rewinds it.
        if (cursor >= entries.size()) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        const SnapshotEntry& entry = entries[cursor++];
        *record = PROCESSENTRY32W{};
        // Set again because clearing the record wiped it, which lets the caller pass the same
        // record to the next call.
        record->dwSize = sizeof(PROCESSENTRY32W);
        record->th32ProcessID = entry.id;
        record->cntThreads = 1;
        // Leaves room for the terminating null, which the cleared record already holds; longer
        // names are cut.
        const size_t units = std::min<size_t>(entry.exeName.size(), MAX_PATH - 1);
        std::copy_n(entry.exeName.begin(), units, record->szExeFile);
        return TRUE;
    }

private:
    std::mutex lock;
    const std::vector<SnapshotEntry> entries;
    size_t cursor = 0;
};

std::u16string imageFileName(std::u16string_view path)
{
    // Accepts both separators: "C:\Tools/a.exe" gives "a.exe", and a path without any is returned
    // whole.
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string ownExeName()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, this process is still listed, with an empty name.
    return error ? std::u16string() : fromUtf8(self.filename().string());
}

BOOL fillFrom(HANDLE snapshot, LPPROCESSENTRY32W entry, bool fromFirst)
{
    const std::shared_ptr<Snapshot> found = objectAs<Snapshot>(snapshot, 0);
    return found != nullptr ? found->fill(entry, fromFirst) : FALSE;
}

} // namespace
} // namespace compat

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    using namespace compat;
    if (failsByInjection("CreateToolhelp32Snapshot"))
        return INVALID_HANDLE_VALUE;
    if (flags != TH32CS_SNAPPROCESS || processId != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // This process comes first, so a snapshot is never empty.
    std::vector<SnapshotEntry> entries = {{GetCurrentProcessId(), ownExeName()}};
    for (const auto& process : allProcesses()) {
        // Processes that have ended may still be in the table and are left out.
        if (process->running())
            entries.push_back({process->id(), imageFileName(process->imagePath())});
    }
    return addHandle(std::make_shared<Snapshot>(std::move(entries)), kAllAccess);
}

BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return compat::fillFrom(snapshot, entry, true);
}

BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return compat::fillFrom(snapshot, entry, false);
}
