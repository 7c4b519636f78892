#pragma once

// GDI's device contexts and bitmaps as the simulated machine keeps them (see <sim/Cursors.h>):
// memory DCs, 32-bit DIB sections and the bitmaps GetIconInfoExW hands out. Every object is
// counted until it is deleted. The screen's DC and the copies out of it: <sim/Screen.h>.

#include "minwindef.h"
#include "windef.h"
#include "winnt.h"

typedef struct HDC__* HDC;
typedef struct HBITMAP__* HBITMAP;
typedef void* HGDIOBJ;

typedef struct tagBITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

#define BI_RGB 0L
#define DIB_RGB_COLORS 0

typedef struct tagBITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // below 0: the rows run top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagRGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO;

static_assert(sizeof(BITMAP) == 32 && sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 44);

// A memory DC; hdc, when given, must be a DC. Its bitmap is a 1 x 1 stock one until another is
// selected.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// FALSE for a DC GetDC handed out; the bitmap selected into it is let go, not deleted.
BOOL WINAPI DeleteDC(HDC hdc);
// Only BI_RGB, 32 bits a pixel, one plane and DIB_RGB_COLORS are modelled; bits get the rows,
// all 0, and the section lives until DeleteObject.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset);
// Selects a bitmap into a memory DC: the bitmap it held comes back; null for anything else, or
// a bitmap selected into another DC.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// FALSE for a bitmap still selected into a DC, a stock object or no object at all.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// A bitmap's BITMAP record (cbBuffer at least its size): the bytes written, else 0.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
BOOL WINAPI GdiFlush();

// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// The one raster operation modelled.
#define SRCCOPY 0x00CC0020

// The mode StretchBlt shrinks with: the one before comes back, 0 for no DC or an unknown mode.
int WINAPI SetStretchBltMode(HDC hdc, int mode);
// Where brush patterns start; the origin before goes to lppt when given.
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
// Copies from the screen's DC into the DIB section of a memory DC, SRCCOPY only.
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// As BitBlt, the source rectangle scaled to the destination's in the destination's stretch
// mode; both sizes above 0.
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                       int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
