#pragma once

// The part of the Windows API the server's start-up and its links call, declared from its
// documentation.

#include "consoleapi.h"
#include "heapapi.h"
#include "minwindef.h"

// Process priority classes.
#define NORMAL_PRIORITY_CLASS 0x00000020
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000

// A pseudo handle meaning "this process"; it needs no closing.
HANDLE WINAPI GetCurrentProcess();
BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD WINAPI GetCurrentProcessId();
