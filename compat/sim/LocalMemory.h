#pragma once

// The local memory the stand-ins handed to this process (the GUID of PowerGetActiveScheme), so
// that a test sees a block the program forgot to free. After resetLocalMemory none is out.

#include <cstddef>

namespace sim {

// Blocks handed out and not yet given back with LocalFree.
size_t localBlocksOut();

void resetLocalMemory();

} // namespace sim
