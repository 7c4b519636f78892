#pragma once

#include "winnt.h"

// Milliseconds of the simulated machine's clock (see <sim/Machine.h>), which starts at the
// host's time since boot.
ULONGLONG WINAPI GetTickCount64();
