#pragma once

#include "base/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// One JPEG stream as libjpeg's own decompressor reads it: a third party's view of what we wrote.
struct DecodedJpeg
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    int lumaH = 0; // the first component's sampling factors
    int lumaV = 0;
    int firstQuantiser = 0;        // the first component's DC quantiser, which the quality sets
    std::vector<uint8_t> samples;  // R, G, B per pixel, or one grey byte
};

DecodedJpeg decodeJpeg(const uint8_t* data, size_t size);

// Peak signal-to-noise ratio in dB of the decoded samples against rect of a frame-format image:
// grey samples against each pixel's (77 R + 150 G + 29 B) >> 8.
double jpegPsnr(const DecodedJpeg& decoded, const Image& frame, const Rect& rect);

} // namespace Vonari
