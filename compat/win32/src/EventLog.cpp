// The event log: entries kept in memory, in the order written, for tests to read.

#include "Failures.h"
#include "HandleTable.h"

#include <errhandlingapi.h>
#include <sim/EventLog.h>
#include <winbase.h>
#include <winerror.h>

#include <mutex>

namespace {

class EventSource final : public compat::KernelObject
{
public:
    explicit EventSource(std::u16string source)
        : source(std::move(source))
    {
    }
    std::string_view kind() const override { return "event source"; }
    std::u16string_view name() const override { return source; }

private:
    const std::u16string source;
};

struct Log
{
    std::mutex lock;
    std::vector<sim::EventLogEntry> entries;
};

Log& log()
{
    static Log state;
    return state;
}

// An event-log handle is not a kernel handle for the other calls, nor theirs one for these.
std::shared_ptr<EventSource> sourceOf(HANDLE eventLog)
{
    return compat::objectAs<EventSource>(eventLog, 0);
}

} // namespace

HANDLE WINAPI RegisterEventSourceW(const WCHAR* uncServerName, const WCHAR* sourceName)
{
    if (compat::failsByInjection("RegisterEventSourceW"))
        return nullptr;
    // Only this machine's log is modelled.
    if (uncServerName != nullptr || sourceName == nullptr || sourceName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return compat::addHandle(std::make_shared<EventSource>(sourceName), compat::kAllAccess);
}

BOOL WINAPI DeregisterEventSource(HANDLE eventLog)
{
    if (sourceOf(eventLog) == nullptr || !compat::removeHandle(eventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID,
                         WORD numStrings, DWORD dataSize, const WCHAR** strings, LPVOID rawData)
{
    if (compat::failsByInjection("ReportEventW"))
        return FALSE;
    const std::shared_ptr<EventSource> source = sourceOf(eventLog);
    if (source == nullptr)
        return FALSE;
    if ((numStrings > 0 && strings == nullptr) || (dataSize > 0 && rawData == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim::EventLogEntry entry{std::u16string(source->name()), type, category, eventId, {}};
    for (WORD i = 0; i < numStrings; ++i)
        entry.strings.emplace_back(strings[i]);
    Log& l = log();
    std::lock_guard guard(l.lock);
    l.entries.push_back(std::move(entry));
    return TRUE;
}

namespace sim {

std::vector<EventLogEntry> eventLog()
{
    Log& l = log();
    std::lock_guard guard(l.lock);
    return l.entries;
}

size_t openEventSources()
{
    size_t open = 0;
    for (const compat::HandleRecord& record : compat::handleRecords())
        open += std::dynamic_pointer_cast<EventSource>(record.object) != nullptr ? 1 : 0;
    return open;
}

void resetEventLog()
{
    Log& l = log();
    std::lock_guard guard(l.lock);
    l.entries.clear();
}

} // namespace sim
