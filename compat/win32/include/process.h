#pragma once

// The C runtime's process calls that the Windows-facing code uses. The C library declares _exit
// on Linux, with attributes of its own that a second declaration must not contradict.

#include <unistd.h>
