#pragma once

// The Windows base types that the stand-in headers use, with the widths Windows gives them
// (LLP64: long is 32 bits there, so ULONG and DWORD are not unsigned long here).

#include <cstdint>

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef uint8_t BOOLEAN;
typedef char CHAR;
// Wide text is 16-bit on Windows; wchar_t is 32 bits here.
typedef char16_t WCHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint64_t ULONG64;
typedef uintptr_t UINT_PTR;
typedef int BOOL;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;

#define CALLBACK
#define WINAPI

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

static_assert(sizeof(ULONG) == 4 && sizeof(DWORD) == 4 && sizeof(LONG) == 4);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(ULONG64) == 8 && sizeof(UINT_PTR) == sizeof(void*));

// Windows' minwindef.h brings winnt.h, whose types (HANDLE among them) code takes from either.
#include "winnt.h"

// The classic path limit, in characters with the null.
#define MAX_PATH 260
