#pragma once

#include "minwindef.h"

// A pseudo handle meaning "this thread"; it needs no closing.
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentThreadId();
