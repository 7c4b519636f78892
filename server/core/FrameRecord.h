#pragma once

#include "base/MoveList.h"
#include "base/Region.h"

#include <cstdint>

namespace Vonari {

// One published frame as the sessions that have not taken it yet need to know it.
struct FrameRecord
{
    uint64_t serial = 0;
    uint64_t publishedNs = 0;   // wall-clock UTC nanoseconds
    Region dirty;               // as the plugin reported it for this frame
    MoveList moves;
};

} // namespace Vonari
