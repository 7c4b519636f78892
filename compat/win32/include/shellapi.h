#pragma once

// The shell's application-bar message, as far as asking where the taskbar stands (see
// <sim/Taskbar.h>), and starting programs (see <sim/Elevation.h>).

#include "minwindef.h"
#include "windef.h"
#include "winmessages.h"
#include "winnt.h"

#define ABM_GETTASKBARPOS 0x00000005

#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3

typedef struct _AppBarData
{
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
} APPBARDATA, *PAPPBARDATA;

static_assert(sizeof(APPBARDATA) == 48);

// ABM_GETTASKBARPOS is the one message modelled: TRUE with the taskbar's edge in uEdge (its
// rectangle is not modelled: rc is left empty). FALSE when cbSize is not sizeof(APPBARDATA), for
// any other message, and when the shell cannot answer (an injected failure, with its error as
// the last error).
UINT_PTR WINAPI SHAppBarMessage(DWORD message, PAPPBARDATA data);

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100

typedef const WCHAR* LPCWSTR;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HKEY__* HKEY;

typedef struct _SHELLEXECUTEINFOW
{
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

// The verbs "open" and "runas" or none, on a program file; the masks SEE_MASK_NOCLOSEPROCESS
// (hProcess is the caller's to close) and SEE_MASK_NOASYNC only, and no folder (all else
// ERROR_INVALID_PARAMETER). A missing program is ERROR_FILE_NOT_FOUND, a refused elevation
// ERROR_CANCELLED.
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info);
