#pragma once

// Snapshots of the machine's processes (see <sim/Processes.h>).

#include "basetsd.h"
#include "minwindef.h"
#include "winnt.h"

#define TH32CS_SNAPPROCESS 0x00000002

typedef struct tagPROCESSENTRY32W
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH]; // the image's file name, without its folder
} PROCESSENTRY32W, *LPPROCESSENTRY32W;

static_assert(sizeof(PROCESSENTRY32W) == 568);

// TH32CS_SNAPPROCESS with process id 0 only: this process first, then the simulated ones
// running, in the order of their ids. Closed with CloseHandle.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// dwSize must be the record's size; past the last entry ERROR_NO_MORE_FILES.
BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
