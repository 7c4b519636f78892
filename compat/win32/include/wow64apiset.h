#pragma once

// Which machine a process runs on and for which it was built.

#include "minwindef.h"
#include "winnt.h"

// Machine types, as IsWow64Process2 reports them. Windows declares them in winnt.h.
#define IMAGE_FILE_MACHINE_UNKNOWN 0
#define IMAGE_FILE_MACHINE_ARM 0x01c0
#define IMAGE_FILE_MACHINE_ARM64 0xaa64

// Windows 10 from 1511 on; programs for older systems look it up in kernel32.dll at run time.
// The process's machine is IMAGE_FILE_MACHINE_UNKNOWN for a process that does not run under
// emulation; the native machine may be left out (null). Only the current process is modelled:
// another handle fails with ERROR_INVALID_HANDLE.
BOOL WINAPI IsWow64Process2(HANDLE hProcess, USHORT* pProcessMachine, USHORT* pNativeMachine);
