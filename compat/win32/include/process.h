#pragma once

// The C runtime's process calls that the Windows-facing code uses. The C library supplies
// _exit on Linux; this declaration matches its own, so the two may meet in one file.

extern "C" [[noreturn]] void _exit(int code);
