#pragma once

// The user's system-wide settings that SystemParametersInfoW reads (part of <winuser.h>); see
// <sim/SystemParameters.h>.

#include "minwindef.h"
#include "winnt.h"

#define SPI_GETHIGHCONTRAST 0x0042
#define SPI_GETDROPSHADOW 0x1024

#define HCF_HIGHCONTRASTON 0x00000001
#define HCF_AVAILABLE 0x00000002

typedef struct tagHIGHCONTRASTW
{
    UINT cbSize;
    DWORD dwFlags;
    WCHAR* lpszDefaultScheme;
} HIGHCONTRASTW, *LPHIGHCONTRASTW;

static_assert(sizeof(HIGHCONTRASTW) == 16);

// SPI_GETHIGHCONTRAST fills the HIGHCONTRASTW at pvParam, whose cbSize must be its size
// (ERROR_INVALID_PARAMETER otherwise), with HCF_AVAILABLE, HCF_HIGHCONTRASTON while high
// contrast is on, and no scheme name. SPI_GETDROPSHADOW writes the BOOL at pvParam. Other
// actions are not modelled (ERROR_NOT_SUPPORTED); a null pvParam is refused
// (ERROR_INVALID_PARAMETER).
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
