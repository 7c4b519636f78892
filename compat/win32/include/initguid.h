#pragma once

// On Windows this makes the DEFINE_GUID that follow define their GUIDs; here DEFINE_GUID always
// does (see guiddef.h).

#include "guiddef.h"
