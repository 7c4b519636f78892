#pragma once

// The registry as far as the server reads it: single values, read with RegGetValueW.

#include "minwindef.h"

typedef LONG LSTATUS;
typedef const WCHAR* LPCWSTR;
typedef void* PVOID;

typedef struct HKEY__* HKEY;

#define HKEY_LOCAL_MACHINE ((HKEY)(UINT_PTR)((LONG)0x80000002))

// Value types.
#define REG_SZ 1
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// Type restrictions for RegGetValueW; a call must name at least one.
#define RRF_RT_REG_SZ 0x00000002

// Reads the value `value` of the key `subKey` below `key`, when its type is one the flags allow.
// The size is in bytes and counts the terminating null of a string, which the call always
// writes. Without a buffer, *dataBytes receives the size the value needs; with one that is too
// small, ERROR_MORE_DATA and the same. A missing key or value is ERROR_FILE_NOT_FOUND; one of a
// type the flags exclude, ERROR_UNSUPPORTED_TYPE.
LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                            PVOID data, LPDWORD dataBytes);
