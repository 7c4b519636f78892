#pragma once

// The toolbar control's button record and the messages that copy it out (part of
// <commctrl.h>). The simulated shell's notification toolbars answer them (see <sim/Shell.h>).

#include "basetsd.h"
#include "winuser.h"

#include <cstddef>

typedef intptr_t INT_PTR;
typedef uintptr_t DWORD_PTR;

typedef struct _TBBUTTON
{
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    BYTE bReserved[6];
    DWORD_PTR dwData;
    INT_PTR iString; // a text's address, or a resource number up to 0xFFFF
} TBBUTTON, *LPTBBUTTON;

static_assert(sizeof(TBBUTTON) == 32 && offsetof(TBBUTTON, dwData) == 16
              && offsetof(TBBUTTON, iString) == 24);

// wParam the button's index, lParam where the record goes in the toolbar's own process; TRUE
// when the index is a button's.
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
// As TB_GETBUTTON, with a RECT of the button in the toolbar's client area.
#define TB_GETITEMRECT (WM_USER + 29)
