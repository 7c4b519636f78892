#pragma once

// Modules and their exports.
//
// Two kinds of module are known here. The system's DLLs that code looks up at run time come
// from a simulated table (see <sim/Modules.h>) whose exports are functions of the stand-in;
// failures set ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND as the last error.
// The process's own code, looked up by address, is this process's ELF objects: the handle is
// the object's load address and the file name its path.

#include "minwindef.h"

typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef WCHAR* LPWSTR;
typedef const char* LPCSTR;
typedef intptr_t INT_PTR;

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef INT_PTR(WINAPI* FARPROC)();

#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// Only a module that is already loaded; no reference is taken. A null name answers the
// program's own module: the object the stand-ins are linked into.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
// With FROM_ADDRESS the name is an address inside the module; the stand-in takes no references
// and so requires UNCHANGED_REFCOUNT with it.
BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
// Of the search flags only LOAD_LIBRARY_SEARCH_SYSTEM32 is known; the file handle must be null.
HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// Drops a reference a LoadLibrary call took.
BOOL WINAPI FreeLibrary(HMODULE libModule);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// The module's full path, the program's own for no module (<sim/Modules.h> may set it),
// truncated to the buffer with a null; answers the characters copied without the null, or the
// buffer's size with ERROR_INSUFFICIENT_BUFFER when the path was cut, 0 for an unknown module.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
