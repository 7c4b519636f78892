#pragma once

// Local memory the stand-ins hand to the program, which it gives back with LocalFree.

#include <cstddef>

namespace compat {

// Zeroed memory of that size; null when the host has none.
void* allocateLocal(size_t bytes);

} // namespace compat
