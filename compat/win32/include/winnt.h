#pragma once

// Exception records and the processor context, as far as a crash report reads them. The
// context is that of x64, the one machine the programs are built for.

#include "minwindef.h"

typedef LONG HRESULT;
typedef uint64_t DWORD64;
typedef uintptr_t ULONG_PTR;
typedef void* PVOID;

#define EXCEPTION_MAXIMUM_PARAMETERS 15

// Machine types, as a stack walk names them.
#define IMAGE_FILE_MACHINE_AMD64 0x8664

// Access rights and attributes of files.
#define GENERIC_WRITE 0x40000000L
#define FILE_ATTRIBUTE_NORMAL 0x00000080

typedef struct _EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// Which parts of the context are filled in.
#define CONTEXT_AMD64 0x00100000L
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1L)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2L)

// The registers a stack walk starts from; the stand-in fills only these.
typedef struct _CONTEXT
{
    DWORD ContextFlags;
    DWORD64 Rsp;
    DWORD64 Rbp;
    DWORD64 Rip;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS
{
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;
