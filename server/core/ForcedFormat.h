#pragma once

#include "base/PixelFormat.h"

namespace Vonari {

// A reduced pixel format the server advertises and imposes instead of the client's (-Q).
struct ForcedFormat
{
    PixelFormat format;
    const char* announcement; // the ServerInit progress line
};

// The format -Q chose, or null when the client's own format stands.
const ForcedFormat* forcedFormat();

} // namespace Vonari
