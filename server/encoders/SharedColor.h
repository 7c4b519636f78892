#pragma once

#include "base/PixelFormat.h"
#include "encoders/Color.h"

#include <cstdint>

namespace Vonari {

// The one translator an encoder set lends all its encoders, rebuilt lazily: a change of
// client format only raises rebuild, and the next translation prepares the tables again.
struct SharedColor
{
    Color color;
    PixelFormat destination = kFrameFormat; // the client format
    PixelFormat lastSource = kFrameFormat;  // the source format the tables were built for
    bool rebuild = true;
    int32_t uses = 0; // translations since the tables were last dropped
};

} // namespace Vonari
