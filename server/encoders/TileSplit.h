#pragma once

#include "base/Rect.h"

#include <cstdint>
#include <vector>

namespace Vonari {

constexpr int32_t kTileSide = 256;
constexpr int64_t kMostTilePixels = int64_t(kTileSide) * kTileSide;

// A rectangle of at most kMostTilePixels is appended whole, whatever its shape; a larger one as
// kTileSide squares in raster order, cut short at its right and bottom edges.
void splitIntoTiles(const Rect& rect, std::vector<Rect>& tiles);

} // namespace Vonari
