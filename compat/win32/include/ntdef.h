#pragma once

// The kernel's status type, as drivers and the native calls return it.

#include "winnt.h"

typedef LONG NTSTATUS;
typedef NTSTATUS* PNTSTATUS;

// Successes and informational statuses are not negative; warnings and errors are.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

// Counted UTF-16 text; the lengths are in bytes, without a terminator.
typedef struct _UNICODE_STRING
{
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;
