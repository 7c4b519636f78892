#pragma once

// The clipboard (part of <winuser.h>), one for the simulated machine; <sim/Clipboard.h> copies
// to it and reads it as another program would.
//
// One thread at a time has it open; another's OpenClipboard fails with ERROR_ACCESS_DENIED
// while it is. The sequence number counts the opens that changed it (EmptyClipboard), and
// closing after a change posts WM_CLIPBOARDUPDATE to every listening window.

#include "winmessages.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13

BOOL WINAPI OpenClipboard(HWND newOwner);
// ERROR_CLIPBOARD_NOT_OPEN unless the calling thread has it open.
BOOL WINAPI CloseClipboard();
BOOL WINAPI EmptyClipboard();
// The memory must come from GlobalAlloc(GMEM_MOVEABLE) and be unlocked; on success it belongs
// to the clipboard, which frees it when it is emptied. Delayed rendering (no memory) is not
// modelled (ERROR_INVALID_PARAMETER).
HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory);
// The clipboard's own memory for the format, null when it holds none; read it under
// GlobalLock and leave it to the clipboard.
HANDLE WINAPI GetClipboardData(UINT format);
DWORD WINAPI GetClipboardSequenceNumber();
// The window must be one of the calling process's; a window already listening fails with
// ERROR_INVALID_PARAMETER. Destroying the window ends its listening.
BOOL WINAPI AddClipboardFormatListener(HWND window);
BOOL WINAPI RemoveClipboardFormatListener(HWND window);
