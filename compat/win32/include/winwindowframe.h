#pragma once

// A window's style bits, its properties and its place in the stacking order, and the
// non-client messages that ask about its frame (part of <winuser.h>). See <sim/HostWindows.h>
// for the windows Qt makes, which are windows of the machine too.

#include "minwindef.h"
#include "winmessages.h"
#include "winnt.h"

#define GWL_STYLE (-16)

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084

#define HTCLIENT 1

// A property is kept under its name, matched as given (Windows matches names without regard to
// case); FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that is no window, and with
// ERROR_INVALID_PARAMETER for a null name. Setting a name again replaces its value.
BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE data);
// The value, or null when the window has no such property or is no window.
HANDLE WINAPI GetPropW(HWND window, LPCWSTR name);
// Removes the property and answers its value; null when there was none.
HANDLE WINAPI RemovePropW(HWND window, LPCWSTR name);

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

// The call is kept, as made, in the window's list of position changes (<sim/HostWindows.h>);
// nothing moves, since the machine has no screen layout of windows. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a handle that is no window.
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
