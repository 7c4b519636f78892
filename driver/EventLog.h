#pragma once

// The driver's reports to the Windows event log, under the source "VonariIdd". Each entry
// registers the source, writes one string (category 0, event id 0) and deregisters it again.
// A text that cannot be formatted, or a source that cannot be registered, writes nothing.

#include <windows.h>
#include <winternl.h>

namespace Vonari {

// An error entry "<what> failed with 0x<status>", the status in eight upper-case hexadecimal
// digits, in at most 256 units.
void logError(const char* what, NTSTATUS status);
// An information entry with the text.
void logInfo(const char* text);

} // namespace Vonari
