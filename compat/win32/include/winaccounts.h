#pragma once

// Account names (part of <winbase.h>). See <sim/Security.h>: the process token's user is the
// host user this process runs as, and a host process's user is its host user's SID
// (<sim/Processes.h>); account names are the host's user names, in the machine's domain, which
// is the host's name.

#include "winbase.h"
#include "winnt.h"

typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

typedef enum _SID_NAME_USE {
    SidTypeUser = 1,
} SID_NAME_USE, *PSID_NAME_USE;

// The local machine only (a system name is ERROR_INVALID_PARAMETER). Sizes in characters, in
// with the room and out without the null; too little room for either is
// ERROR_INSUFFICIENT_BUFFER with both sizes needed, null included. A SID no account has is
// ERROR_NONE_MAPPED.
BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize,
                              LPWSTR domainName, LPDWORD domainSize, PSID_NAME_USE use);
// The process token user's account name; *size in characters with the null, in and out; too
// little room is ERROR_INSUFFICIENT_BUFFER with the size needed.
BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size);
