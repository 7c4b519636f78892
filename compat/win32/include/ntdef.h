#pragma once

// The kernel's status type, as drivers and the native calls return it.

#include "winnt.h"

typedef LONG NTSTATUS;
typedef NTSTATUS* PNTSTATUS;

// Successes and informational statuses are not negative; warnings and errors are.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)
