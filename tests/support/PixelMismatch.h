#pragma once

#include "base/Image.h"
#include "base/Rect.h"

#include <string>
#include <vector>

namespace Vonari {

// Where a framebuffer decoded in a colour client format differs from the frame-format image
// it was sent from, or an empty string when it does not. Inside the rectangles each channel
// must hold the source's value at the client format's precision (rounded to nearest, or its
// top bits, the two renderings the translator makes); outside them every byte must still be 0.
// Pixels are read here independently of the server's pixel code.
std::string firstPixelMismatch(const Image& decoded, const Image& source,
                               const std::vector<Rect>& rects);

} // namespace Vonari
