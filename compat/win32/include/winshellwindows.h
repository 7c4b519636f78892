#pragma once

// Finding another program's windows and sending them messages (part of <winuser.h>). The
// windows of other processes are the simulated shell's (<sim/Shell.h>).

#include "winmessages.h"

#define WM_MOUSEMOVE 0x0200

#define MAKELPARAM(low, high) ((LPARAM)(DWORD)(((WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))

// The next window after `after` (none: the first) among the children of `parent` (none: the
// top-level windows) whose class is `className` (none: any) and whose title is `windowName`
// (none: any), names matched without regard to case; null with ERROR_FILE_NOT_FOUND when there
// is none. Only the simulated shell's windows are searched.
HWND WINAPI FindWindowExW(HWND parent, HWND after, const WCHAR* className,
                          const WCHAR* windowName);
// A window of this thread gets the message in its procedure at once; a window of the simulated
// shell answers as its control does. Sends to windows of other threads are not modelled (0,
// ERROR_NOT_SUPPORTED).
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
