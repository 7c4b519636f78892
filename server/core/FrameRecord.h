#pragma once

#include "base/MoveList.h"
#include "base/Region.h"

#include <cstdint>

namespace Vonari {

// One published frame as the sessions that have not taken it yet need to know it.
struct FrameRecord
{
    uint64_t serial = 0;
    int64_t publishedNs = 0;    // on the pump's clock
    Region dirty;               // as the plugin reported it for this frame
    MoveList moves;
};

} // namespace Vonari
