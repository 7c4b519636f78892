#pragma once

// The C runtime's low-level I/O calls that the Windows-facing code uses.

#include <cstdio>

int _isatty(int fd);
int _fileno(FILE* stream);
