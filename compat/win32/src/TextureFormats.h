#pragma once

// The texture formats the machine models.

#include <dxgiformat.h>
#include <minwindef.h>

namespace compat {

struct TextureFormat
{
    DXGI_FORMAT format;
    // Formats of one group share their bit layout; copies run only within a group.
    int group;
    UINT bytesPerPixel;
};

// Nothing for a format the machine does not model.
const TextureFormat* textureFormat(DXGI_FORMAT format);

} // namespace compat
