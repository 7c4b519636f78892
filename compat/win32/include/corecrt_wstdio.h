#pragma once

// The C runtime's stream calls on wide file names.

#include "minwindef.h"

#include <cstdio>

// The name and mode are UTF-16, as everywhere on Windows.
FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode);
