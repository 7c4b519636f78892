#pragma once

// The C library's <time.h>, plus the Windows C runtime's 64-bit time (<sim/Calendar.h> sets it
// for a test).

#include_next <time.h>

typedef long long __time64_t;

// Seconds since 1970-01-01 UTC, also stored through `destination` when it is not null.
__time64_t _time64(__time64_t* destination);
