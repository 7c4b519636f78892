#pragma once

// The desktop window manager's calls, found through GetProcAddress on "dwmapi.dll" (see
// <sim/DesktopComposition.h>).

#include "minwindef.h"
#include "winerror.h"
#include "winnt.h"

// Whether desktop composition is on: S_OK with the answer, E_INVALIDARG without a place for it.
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
