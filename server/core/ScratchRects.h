#pragma once

#include "base/Rect.h"

#include <cstddef>
#include <vector>

namespace Vonari {

// The list one update's rectangles are merged into: one per thread, keeping its storage from
// turn to turn, so that a turn allocates nothing once warm. A burst that grew it to
// kScratchRectsTrimAt entries or more has it cut back to kScratchRectsKept.
inline constexpr size_t kScratchRectsTrimAt = 513;
inline constexpr size_t kScratchRectsKept = 256;

// The calling thread's list, emptied.
std::vector<Rect>& emptiedScratchRects();

void emptyScratchRects(std::vector<Rect>& list);

} // namespace Vonari
