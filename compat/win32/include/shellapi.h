#pragma once

// The shell's application-bar message, as far as asking where the taskbar stands (see
// <sim/Taskbar.h>).

#include "minwindef.h"
#include "windef.h"
#include "winmessages.h"

#define ABM_GETTASKBARPOS 0x00000005

#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3

typedef struct _AppBarData
{
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
} APPBARDATA, *PAPPBARDATA;

static_assert(sizeof(APPBARDATA) == 48);

// ABM_GETTASKBARPOS is the one message modelled: TRUE with the taskbar's edge in uEdge (its
// rectangle is not modelled: rc is left empty). FALSE when cbSize is not sizeof(APPBARDATA), for
// any other message, and when the shell cannot answer (an injected failure, with its error as
// the last error).
UINT_PTR WINAPI SHAppBarMessage(DWORD message, PAPPBARDATA data);
