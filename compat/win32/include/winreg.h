#pragma once

// The registry: keys under the two roots the programs use, with string, number and byte values.

#include "minwinbase.h"
#include "minwindef.h"

typedef LONG LSTATUS;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef void* PVOID;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD REGSAM;

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;

#define HKEY_CURRENT_USER ((HKEY)(UINT_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(UINT_PTR)((LONG)0x80000002))

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// Type restrictions for RegGetValueW; a call must name at least one.
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_ANY 0x0000ffff

// Access rights of a key handle.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F

#define REG_OPTION_NON_VOLATILE 0x00000000

// RegCreateKeyExW's disposition.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// A key is a root above or a handle one of these calls returned; a handle is closed with
// RegCloseKey. A missing key or value is ERROR_FILE_NOT_FOUND, a handle that is no open key
// ERROR_INVALID_HANDLE, and a read or write the handle's access does not allow
// ERROR_ACCESS_DENIED. Sizes are in bytes.
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                             PHKEY result);
// Creates the key and the keys above it that are missing.
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                               DWORD options, REGSAM desired,
                               LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                               LPDWORD disposition);
LSTATUS WINAPI RegCloseKey(HKEY key);

// The value's bytes as stored, of any type. Without a buffer, *dataBytes receives the size;
// with one that is too small, ERROR_MORE_DATA and the same.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR value, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataBytes);
// Reads the value `value` of the key `subKey` below `key` (none: `key` itself), when its type is
// one the flags allow. A string's size counts the terminating null, which the call always
// writes. Without a buffer, *dataBytes receives the size the value needs; with one that is too
// small, ERROR_MORE_DATA and the same. A value of a type the flags exclude is
// ERROR_UNSUPPORTED_TYPE.
LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                            PVOID data, LPDWORD dataBytes);
// Stores the bytes as given; the stand-in keeps REG_SZ, REG_DWORD and REG_BINARY values and
// refuses other types with ERROR_INVALID_PARAMETER.
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR value, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataBytes);
LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR value);
// The value at `index` of the key: its name (*valueNameChars in characters, without the null,
// which is written; too little room is ERROR_MORE_DATA) and, as RegQueryValueExW gives them, its
// type and bytes; past the last, ERROR_NO_MORE_ITEMS.
LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);

// Change notification on a key's values.
#define KEY_NOTIFY 0x0010
#define REG_NOTIFY_CHANGE_LAST_SET 0x00000004L
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000L

// Asynchronous only: the event is set once, when a value of the key changes from then on, in
// this process or in another one of the run; the watch then ends and is armed again by another
// call. Only REG_NOTIFY_CHANGE_LAST_SET (with or without REG_NOTIFY_THREAD_AGNOSTIC) on the key
// itself is modelled; <sim/Registry.h> can make the machine refuse the thread-agnostic flag.
// Closing the key ends its watches without setting the event.
LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter,
                                       HANDLE event, BOOL asynchronous);
