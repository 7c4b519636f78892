#pragma once

// The debugger's output and its presence, simulated: <sim/Debugger.h> reads what was written
// and says whether a debugger is attached (none after a reset).

#include "minwindef.h"

typedef const WCHAR* LPCWSTR;

void WINAPI OutputDebugStringW(LPCWSTR outputString);
BOOL WINAPI IsDebuggerPresent();
