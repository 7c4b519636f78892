#pragma once

// The user's system colours (part of <winuser.h>), as <sim/SysColors.h> sets them.

#include "minwindef.h"

typedef DWORD COLORREF;

#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_GRAYTEXT 17

// The colour of the element as 0x00BBGGRR; 0 for an element not modelled.
DWORD WINAPI GetSysColor(int index);
