/*
 * Closes handles and defines the failure value, which is not null.
 */
#pragma once

#include "minwindef.h"

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

BOOL WINAPI CloseHandle(HANDLE object);
