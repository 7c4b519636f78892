#pragma once

// The event log as the driver writes it: every entry in order, with its source. Empty after
// resetEventLog.

#include <winbase.h>

#include <string>
#include <vector>

namespace sim {

struct EventLogEntry
{
    std::u16string source;
    WORD type; // EVENTLOG_ERROR_TYPE, EVENTLOG_INFORMATION_TYPE
    WORD category;
    DWORD eventId;
    std::vector<std::u16string> strings;
};

std::vector<EventLogEntry> eventLog();
// Sources registered and not yet deregistered.
size_t openEventSources();

void resetEventLog();

} // namespace sim
