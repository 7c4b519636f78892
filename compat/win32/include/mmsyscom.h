#pragma once

// What the multimedia calls share.

#include "minwindef.h"

typedef UINT MMRESULT;
