#pragma once

// The desktop window manager's calls, found through GetProcAddress on "dwmapi.dll" (see
// <sim/DesktopComposition.h>).

#include "minwindef.h"
#include "winerror.h"
#include "winmessages.h"
#include "winnt.h"

typedef const void* LPCVOID;

// Whether desktop composition is on: S_OK with the answer, E_INVALIDARG without a place for it.
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);

typedef struct _MARGINS
{
    int cxLeftWidth;
    int cxRightWidth;
    int cyTopHeight;
    int cyBottomHeight;
} MARGINS, *PMARGINS;

static_assert(sizeof(MARGINS) == 16);

// Both calls are kept, as made, in the window's list of composition calls
// (<sim/WindowComposition.h>); nothing is drawn. E_HANDLE for a handle that is no window.
// Every attribute is taken as a 32-bit value: another size, or no value, is E_INVALIDARG.
HRESULT WINAPI DwmSetWindowAttribute(HWND hwnd, DWORD dwAttribute, LPCVOID pvAttribute,
                                     DWORD cbAttribute);
// E_INVALIDARG without margins.
HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND hWnd, const MARGINS* pMarInset);
