#pragma once

// Points and the monitor handle, as the display calls of <winuser.h> and <shellscalingapi.h>
// take them.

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

// A monitor of the desktop, as MonitorFromPoint answers it; it stays valid while the display
// it stands for is attached.
typedef struct HMONITOR__* HMONITOR;

static_assert(sizeof(POINT) == 8 && sizeof(POINTL) == 8);
