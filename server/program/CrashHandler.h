#pragma once

#include <cstdio>

// The platform's record, only ever passed on by pointer here.
struct _EXCEPTION_POINTERS;

namespace Vonari {

// Writes the crash report of the exception (none for a null pointer): a minidump and a text
// report in the temporary folder, and the report on standard error. Answers that the process
// is to end.
long crashFilter(_EXCEPTION_POINTERS* exception);

// Makes crashFilter the process's handler of exceptions nobody catches.
void installCrashFilter();

// One frame line of the report, on standard error and in the text file when there is one: the
// module that holds the address and the offset into it, or the bare address.
void writeFrameLine(FILE* text, const void* address, int index);

// Makes the whole process per-monitor DPI aware; fails silently.
void enableDpiAwareness();

} // namespace Vonari
