#pragma once

// The debug-help library's dump and stack-walk calls. Code finds them with GetProcAddress on
// "dbghelp.dll", which the simulated machine does not have: these are declarations for the
// types of those lookups only, and nothing here defines them.

#include "winnt.h"

typedef const char* PCSTR;
typedef DWORD64* PDWORD64;

typedef enum _MINIDUMP_TYPE { MiniDumpNormal = 0x0, MiniDumpWithDataSegs = 0x1 } MINIDUMP_TYPE;

typedef struct _MINIDUMP_EXCEPTION_INFORMATION
{
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

typedef struct _MINIDUMP_USER_STREAM_INFORMATION* PMINIDUMP_USER_STREAM_INFORMATION;
typedef struct _MINIDUMP_CALLBACK_INFORMATION* PMINIDUMP_CALLBACK_INFORMATION;

BOOL WINAPI MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                              PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                              PMINIDUMP_CALLBACK_INFORMATION callbackParam);

#define SYMOPT_UNDNAME 0x00000002
#define SYMOPT_DEFERRED_LOADS 0x00000004
#define SYMOPT_LOAD_LINES 0x00000010

typedef struct _SYMBOL_INFO
{
    ULONG SizeOfStruct;
    ULONG TypeIndex;
    ULONG64 Reserved[2];
    ULONG Index;
    ULONG Size;
    ULONG64 ModBase;
    ULONG Flags;
    ULONG64 Value;
    ULONG64 Address;
    ULONG Register;
    ULONG Scope;
    ULONG Tag;
    ULONG NameLen;
    ULONG MaxNameLen;
    CHAR Name[1];
} SYMBOL_INFO, *PSYMBOL_INFO;

typedef enum { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat } ADDRESS_MODE;

typedef struct _tagADDRESS64
{
    DWORD64 Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
} ADDRESS64;

// The walk's frame, with the fields a walk from a context sets up; the rest is left out.
typedef struct _tagSTACKFRAME64
{
    ADDRESS64 AddrPC;
    ADDRESS64 AddrReturn;
    ADDRESS64 AddrFrame;
    ADDRESS64 AddrStack;
    ADDRESS64 AddrBStore;
    PVOID FuncTableEntry;
    DWORD64 Params[4];
    BOOL Far;
    BOOL Virtual;
} STACKFRAME64, *LPSTACKFRAME64;

typedef BOOL(WINAPI* PREAD_PROCESS_MEMORY_ROUTINE64)(HANDLE process, DWORD64 baseAddress,
                                                     PVOID buffer, DWORD size,
                                                     LPDWORD bytesRead);
typedef PVOID(WINAPI* PFUNCTION_TABLE_ACCESS_ROUTINE64)(HANDLE process, DWORD64 addrBase);
typedef DWORD64(WINAPI* PGET_MODULE_BASE_ROUTINE64)(HANDLE process, DWORD64 address);
typedef DWORD64(WINAPI* PTRANSLATE_ADDRESS_ROUTINE64)(HANDLE process, HANDLE thread,
                                                      ADDRESS64* address);

BOOL WINAPI SymInitialize(HANDLE process, PCSTR userSearchPath, BOOL invadeProcess);
DWORD WINAPI SymSetOptions(DWORD symOptions);
BOOL WINAPI SymFromAddr(HANDLE process, DWORD64 address, PDWORD64 displacement,
                        PSYMBOL_INFO symbol);
BOOL WINAPI StackWalk64(DWORD machineType, HANDLE process, HANDLE thread,
                        LPSTACKFRAME64 stackFrame, PVOID contextRecord,
                        PREAD_PROCESS_MEMORY_ROUTINE64 readMemoryRoutine,
                        PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccessRoutine,
                        PGET_MODULE_BASE_ROUTINE64 getModuleBaseRoutine,
                        PTRANSLATE_ADDRESS_ROUTINE64 translateAddress);
PVOID WINAPI SymFunctionTableAccess64(HANDLE process, DWORD64 addrBase);
DWORD64 WINAPI SymGetModuleBase64(HANDLE process, DWORD64 address);
