#pragma once

// The foreground window and the process and thread a window belongs to (see
// <sim/Foreground.h>).

#include "minwindef.h"
#include "winmessages.h"

// Null when no window is in the foreground.
HWND WINAPI GetForegroundWindow();
// The thread that made the window, and its process in *processId when that is not null; 0 with
// ERROR_INVALID_WINDOW_HANDLE for a window the machine does not know. The simulated shell's
// windows belong to its Explorer process (<sim/Shell.h>).
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
