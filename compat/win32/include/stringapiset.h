#pragma once

// Text conversions between UTF-16 and the narrow code pages; the stand-in knows UTF-8 only.

#include "minwindef.h"

typedef const WCHAR* LPCWCH;
typedef const char* LPCCH;
typedef char* LPSTR;
typedef BOOL* LPBOOL;
typedef WCHAR* LPWSTR;

#define CP_UTF8 65001

// With wideLength -1 the text ends at its null, which is converted too. Without a buffer
// (narrowBytes 0) answers the bytes needed; 0 when the buffer is too small or the call is one
// the stand-in does not know (another code page, flags, a default character). An unpaired
// surrogate becomes U+FFFD.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                               LPSTR narrow, int narrowBytes, LPCCH defaultChar,
                               LPBOOL usedDefaultChar);

// With multiByteLength -1 the text ends at its null, which is converted too; a length of 0 is
// refused (ERROR_INVALID_PARAMETER). Without a buffer (wideLength 0) answers the characters
// needed; 0 with ERROR_INSUFFICIENT_BUFFER when the buffer is too small. Without flags, as
// modelled, an ill-formed sequence does not fail: each of its maximal parts that could begin a
// character becomes one U+FFFD, and so does each byte that could not (overlong forms, encoded
// surrogates and values past U+10FFFF included).
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteLength,
                               LPWSTR wide, int wideLength);
