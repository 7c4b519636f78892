#pragma once

// Blocks of global memory as the clipboard takes them over.

#include <globalmemory.h>

namespace compat {

// Makes an unlocked block of this process the system's: it no longer counts as the
// program's, and only freeGlobalBlock frees it. False (last error set) for no such block or a
// locked one.
bool giveToSystem(HGLOBAL memory);
void freeGlobalBlock(HGLOBAL memory);
void freeAllGlobalBlocks();

} // namespace compat
