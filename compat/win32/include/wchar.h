#pragma once

// The C library's <wchar.h>, plus what the Windows C runtime declares there for wide file names
// (UTF-16, as everywhere on Windows).

#include_next <wchar.h>

#include <stdio.h>

FILE* _wfopen(const char16_t* fileName, const char16_t* mode);
// "CONOUT$" names the output of the console the process is attached to (<sim/Console.h>); with
// no console that fails with ENOENT and leaves the stream as it was.
FILE* _wfreopen(const char16_t* fileName, const char16_t* mode, FILE* stream);

// _wfopen with a sharing mode of <share.h>; files are always shared here, and _SH_DENYNO is
// the one mode modelled (another gives null with EINVAL).
FILE* _wfsopen(const char16_t* fileName, const char16_t* mode, int shareFlag);
