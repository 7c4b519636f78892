/*
 * Formats each report into a fixed stack buffer and passes it to one shared writer; a report that
 * fails leaves the caller unaware.
 */
#include "EventLog.h"

#include "base/WideString.h"

#include <strsafe.h>

namespace Vonari {

namespace {

constexpr size_t kEntryUnits = 256;

void writeEntry(WORD type, const WCHAR* text)
{
    const HANDLE source = RegisterEventSourceW(nullptr, W("VonariIdd"));
    if (source == nullptr)
        return;
    const WCHAR* strings[] = {text};
    ReportEventW(source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

} // namespace

void logError(const char* what, NTSTATUS status)
{
    WCHAR text[kEntryUnits];
    // %hs takes narrow text inside a wide format. Text longer than 255 characters counts as a
    // failure, so no truncated entry is written.
    if (FAILED(StringCchPrintfW(text, kEntryUnits, W("%hs failed with 0x%08lX"), what,
                                ULONG(status))))
        return;
    writeEntry(EVENTLOG_ERROR_TYPE, text);
}

void logInfo(const char* text)
{
    WCHAR entry[kEntryUnits];
    if (FAILED(StringCchPrintfW(entry, kEntryUnits, W("%hs"), text)))
        return;
    writeEntry(EVENTLOG_INFORMATION_TYPE, entry);
}

} // namespace Vonari
