#pragma once

#include <array>

namespace Vonari {

// Row r yields output channel r (red, green, blue) from input (R, G, B, 1); the last
// column is an offset in 0..255 channel units.
using ColorMatrix = std::array<std::array<float, 4>, 3>;

} // namespace Vonari
