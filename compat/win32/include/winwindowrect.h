#pragma once

// A window's rectangle on screen and its client area (part of <winuser.h>). The machine lays
// out only the windows Qt makes (<sim/HostWindows.h>): their rectangles come from the window
// system's own frame and client geometry, in device pixels.

#include "minwindef.h"
#include "windef.h"

// FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that is no window or one the machine
// has no geometry for, and with ERROR_INVALID_PARAMETER for a null rectangle.
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
// The client area in client coordinates: left and top 0.
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
