/*
 * Builds DXGI_MODE_DESC from a size, a rate, a pixel format and two enums whose zero means
 * unspecified.
 */
#pragma once

// The records DXGI describes display modes with.

#include "dxgiformat.h"
#include "minwindef.h"

// A fraction keeps exact the rates no integer holds, such as 60000/1001 for 59.94 Hz.
typedef struct DXGI_RATIONAL
{
    UINT Numerator;
    UINT Denominator;
} DXGI_RATIONAL;

typedef enum DXGI_MODE_SCANLINE_ORDER {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
} DXGI_MODE_SCANLINE_ORDER;

typedef enum DXGI_MODE_SCALING {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
} DXGI_MODE_SCALING;

// How the output's image is turned on its monitor.
typedef enum DXGI_MODE_ROTATION {
    DXGI_MODE_ROTATION_UNSPECIFIED = 0,
    // Unturned is 1, not 0, so a zeroed record does not claim it.
    DXGI_MODE_ROTATION_IDENTITY = 1,
    DXGI_MODE_ROTATION_ROTATE90 = 2,
    DXGI_MODE_ROTATION_ROTATE180 = 3,
    DXGI_MODE_ROTATION_ROTATE270 = 4,
} DXGI_MODE_ROTATION;

typedef struct DXGI_MODE_DESC
{
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
} DXGI_MODE_DESC;

// Seven 4-byte fields without padding: 7 * 4 = 28.
static_assert(sizeof(DXGI_MODE_DESC) == 28);
