#pragma once

// Text conversions between UTF-16 and the narrow code pages; the stand-in knows UTF-8 only.

#include "minwindef.h"

typedef const WCHAR* LPCWCH;
typedef const char* LPCCH;
typedef char* LPSTR;
typedef BOOL* LPBOOL;

#define CP_UTF8 65001

// With wideLength -1 the text ends at its null, which is converted too. Without a buffer
// (narrowBytes 0) answers the bytes needed; 0 when the buffer is too small or the call is one
// the stand-in does not know (another code page, flags, a default character). An unpaired
// surrogate becomes U+FFFD.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                               LPSTR narrow, int narrowBytes, LPCCH defaultChar,
                               LPBOOL usedDefaultChar);
