#pragma once

// The platform's record of an exception; only ever passed on by pointer here.
struct _EXCEPTION_POINTERS;

namespace Vonari {

// Writes the crash report of the exception (none for a null pointer) and answers that the
// process is to end.
long crashFilter(_EXCEPTION_POINTERS* exception);

// Makes crashFilter the process's handler of exceptions nobody catches.
void installCrashFilter();

// Makes the whole process per-monitor DPI aware; fails silently.
void enableDpiAwareness();

} // namespace Vonari
