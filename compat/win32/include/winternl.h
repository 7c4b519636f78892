#pragma once

// ntdll's calls for programs. RtlGetVersion has no declaration for programs: they look it up in
// ntdll.dll at run time and call it through a type of their own over winnt.h's version record
// (see <sim/WindowsVersion.h> for the stand-in's).

#include "ntdef.h"
#include "winnt.h"
