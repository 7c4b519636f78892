#pragma once

// The pointer and its shapes, and the screen's DC, as the simulated machine keeps them (see
// <sim/Cursors.h>).

#include "minwindef.h"
#include "windef.h"
#include "wingdiobjects.h"
#include "winmessages.h"

#define CURSOR_SHOWING 0x00000001

typedef struct tagCURSORINFO
{
    DWORD cbSize; // sizeof(CURSORINFO), set by the caller
    DWORD flags;
    HCURSOR hCursor;
    POINT ptScreenPos;
} CURSORINFO, *PCURSORINFO;

typedef struct _ICONINFOEXW
{
    DWORD cbSize; // sizeof(ICONINFOEXW), set by the caller
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask; // the caller's to delete, as is hbmColor
    HBITMAP hbmColor;
    WORD wResID;
    WCHAR szModName[MAX_PATH];
    WCHAR szResName[MAX_PATH];
} ICONINFOEXW, *PICONINFOEXW;

static_assert(sizeof(CURSORINFO) == 24 && sizeof(ICONINFOEXW) == 1080);

// FALSE when cbSize is not sizeof(CURSORINFO).
BOOL WINAPI GetCursorInfo(PCURSORINFO pci);
// A colour shape gets a 32-bit colour bitmap and a 1-bit mask of its size; a monochrome one
// only its AND and XOR masks, one above the other in a bitmap of twice its height. FALSE for a
// handle that is no cursor, or a cbSize other than sizeof(ICONINFOEXW).
BOOL WINAPI GetIconInfoExW(HICON hicon, PICONINFOEXW piconinfo);

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

// Draws the shape into the 32-bit DIB section selected into hdc, scaled (nearest pixel) to
// cxWidth x cyWidth: DI_NORMAL applies the AND mask then the XOR mask of a monochrome shape,
// or blends a colour one over the pixels by its alpha; DI_MASK alone copies the mask (white
// where the AND mask is set). No flicker-free brush or animation step is modelled.
BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                       UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// The screen's DC, for hWnd null (no window's DC is modelled); ReleaseDC answers 1 for it.
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
