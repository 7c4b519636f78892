#pragma once

// The part of the Windows API the programs call, declared from its documentation.

#include "consoleapi.h"
#include "consoleapi3.h"
#include "debugapi.h"
#include "errhandlingapi.h"
#include "handleapi.h"
#include "heapapi.h"
#include "ioapiset.h"
#include "memoryapi.h"
#include "minwindef.h"
#include "processenv.h"
#include "processthreadsapi.h"
#include "profileapi.h"
#include "securitybaseapi.h"
#include "synchapi.h"
#include "sysinfoapi.h"
#include "winaccounts.h"
#include "winbase.h"
#include "winerror.h"
#include "winprocesses.h"
#include "winuser.h"
