#pragma once

// The console window, simulated (<sim/Console.h>): a process has none unless a test gives it one.

#include "minwindef.h"

typedef struct HWND__* HWND;

// Null while the process is attached to no console.
HWND WINAPI GetConsoleWindow();
