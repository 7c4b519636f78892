#pragma once

// The Windows the machine runs, as ntdll's RtlGetVersion and kernel32's IsWow64Process2 report
// it. Both are reached the way programs reach them, through GetProcAddress on ntdll.dll and
// kernel32.dll, which are loaded from the start; sim::removeModule and sim::removeExport stand
// for a system without them. After resetWindowsVersion the machine is an x64 PC with build
// 22631 of Windows 11, and RtlGetVersion has not been called.

#include <minwindef.h>

namespace sim {

void setWindowsBuild(DWORD build);
// An IMAGE_FILE_MACHINE_* value (<winnt.h>).
void setNativeMachine(USHORT machine);

// The calls RtlGetVersion has had since the last reset.
unsigned rtlGetVersionCalls();

void resetWindowsVersion();

} // namespace sim
