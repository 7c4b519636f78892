#pragma once

// Which machine a process runs on and for which it was built.

#include "minwindef.h"
#include "winnt.h"

// Windows 10 from 1511 on; programs for older systems look it up in kernel32.dll at run time.
// The process's machine (an IMAGE_FILE_MACHINE_* of winnt.h) is IMAGE_FILE_MACHINE_UNKNOWN for
// a process that does not run under emulation; the native machine may be left out (null). Only
// the current process is modelled: another handle fails with ERROR_INVALID_HANDLE.
BOOL WINAPI IsWow64Process2(HANDLE hProcess, USHORT* pProcessMachine, USHORT* pNativeMachine);
