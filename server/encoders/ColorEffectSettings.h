#pragma once

#include "base/ColorMatrix.h"

#include <cstdint>

namespace Vonari {

struct ServerOptions;

// The colour effects the command line turns on, applied to every update and cursor shape in
// this order: matrix, grey, night, quantise. A record built by default has them all off.
struct ColorEffectSettings
{
    bool colorMatrixEnabled = false;
    ColorMatrix colorMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    bool grayMode = false;
    bool grayRed = false;
    bool grayGreen = false;
    bool grayBlue = false;
    bool nightMode = false;
    int32_t nightPercent = 50; // brightness kept, 1..100
    bool quantize = false;

    // Whether any effect changes the pixels, so that a frame cannot go out as it is.
    bool anyOn() const { return colorMatrixEnabled || grayMode || nightMode || quantize; }

    static ColorEffectSettings from(const ServerOptions& options);

    friend bool operator==(const ColorEffectSettings&, const ColorEffectSettings&) = default;
};

} // namespace Vonari
