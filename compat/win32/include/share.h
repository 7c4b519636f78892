#pragma once

// The sharing modes of the C runtime's _wfsopen (<wchar.h>).

// Other processes may read and write the file while it is open.
#define _SH_DENYNO 0x40
