#pragma once

#include "base/PixelFormat.h"
#include "base/ServerOptions.h"

namespace Vonari {

// A reduced pixel format the server advertises and imposes instead of the client's (-Q).
struct ForcedFormat
{
    PixelFormat format;
    const char* announcement; // the ServerInit progress line
    const char* overriding;   // the line for a client's SetPixelFormat it overrides
};

// The format -Q chose, or null when the client's own format stands. dither only matters to
// the 8-bit format.
const ForcedFormat* forcedFormat(ForceFormat choice, bool dither);

} // namespace Vonari
