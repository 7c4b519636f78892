#pragma once

#include "base/MoveList.h"
#include "base/Rect.h"
#include "core/ClientDamage.h"

#include <cstdint>
#include <vector>

namespace Vonari {

// Hands damage the dirty rectangles and the copies of one frame published at publishedNs, as a
// fetched frame would, for a client that can copy.
void feedFrame(ClientDamage& damage, const std::vector<Rect>& dirty,
               const std::vector<Move>& moves = {}, int64_t publishedNs = 1);

} // namespace Vonari
