#pragma once

// Window classes, windows and their threads' message queues (part of <winuser.h>).
//
// A window belongs to the thread that created it: only that thread destroys it, and messages
// posted to it wait in that thread's queue. Every thread has a queue from its first call here.
// Creation sends no messages; destruction sends WM_DESTROY. Windows left alive show in
// <sim/Windows.h>, and the tests' listener fails a test that left any.

#include "basetsd.h"
#include "libloaderapi.h"
#include "minwindef.h"
#include "windef.h"

typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

typedef struct HWND__* HWND;
typedef struct HMENU__* HMENU;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const WCHAR* lpszMenuName;
    const WCHAR* lpszClassName;
} WNDCLASSW;

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

// The parent that makes a window message-only: never shown, never enumerated.
#define HWND_MESSAGE ((HWND)(intptr_t)-3)

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
#define WM_DISPLAYCHANGE 0x007E
#define WM_TIMER 0x0113
#define WM_CLIPBOARDUPDATE 0x031D
#define WM_USER 0x0400
#define WM_APP 0x8000

// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the user logs off; 0 for a shutdown.
#define ENDSESSION_LOGOFF 0x80000000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define GWLP_WNDPROC (-4)
#define GWLP_USERDATA (-21)

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// The class is known to the process by its name; a second registration of a name fails with
// ERROR_CLASS_ALREADY_EXISTS. Class and window extra bytes, icons, cursors, brushes and menus
// are not modelled.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wndClass);
// Null with ERROR_CANNOT_FIND_WND_CLASS for a class not registered. The parent is none, or
// HWND_MESSAGE for a message-only window; child windows are not modelled.
HWND WINAPI CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName,
                            DWORD style, int x, int y, int width, int height, HWND parent,
                            HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY to the window procedure, then drops the window and what was posted to it.
// Only the thread that created the window may destroy it (ERROR_ACCESS_DENIED otherwise).
BOOL WINAPI DestroyWindow(HWND window);
// The default answer to a message: 0 to every message modelled.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// GWLP_USERDATA, GWLP_WNDPROC and GWL_STYLE (<winwindowframe.h>; the style the window was
// created with); the previous value, 0 with the last error for another index
// (ERROR_INVALID_INDEX) or an unknown window (ERROR_INVALID_WINDOW_HANDLE).
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
BOOL WINAPI IsWindow(HWND window);

// To the queue of the window's thread, or with no window to the calling thread's own.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes the oldest message that matches (window none: any; the range 0, 0: any), leaving it
// with PM_NOREMOVE. Once the queue holds nothing else, a quit posted by PostQuitMessage comes
// out as WM_QUIT. Other PM_ flags are not modelled.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
// As PeekMessageW with PM_REMOVE, waiting without a time limit; 0 for WM_QUIT.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
// There are no keyboard messages to translate: FALSE.
BOOL WINAPI TranslateMessage(const MSG* msg);
// Calls the window's procedure with the message and answers what it answers; 0 for a message
// without a window.
LRESULT WINAPI DispatchMessageW(const MSG* msg);
void WINAPI PostQuitMessage(int exitCode);

// Waits for any of the handles (WAIT_OBJECT_0 plus the lowest index signalled) or for a
// message in the calling thread's queue (WAIT_OBJECT_0 + count). Only QS_ALLINPUT is
// modelled as the wake mask, and only MWMO_INPUTAVAILABLE as a flag: with it any message
// queued wakes the wait; without it, only one posted since the thread last looked at its queue.
DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                         DWORD wakeMask, DWORD flags);
