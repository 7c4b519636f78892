#pragma once

// Points, rectangles and the monitor handle, as the display calls of <winuser.h> and
// <shellscalingapi.h> take them.

#include "minwindef.h"

typedef struct tagPOINT
{
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct _POINTL
{
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

typedef struct tagRECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;

typedef struct _RECTL
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *PRECTL;

// A monitor of the desktop, as MonitorFromPoint answers it; it stays valid while the display
// it stands for is attached.
typedef struct HMONITOR__* HMONITOR;

static_assert(sizeof(POINT) == 8 && sizeof(POINTL) == 8 && sizeof(RECT) == 16
              && sizeof(RECTL) == 16);
