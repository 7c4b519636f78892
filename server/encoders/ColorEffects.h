#pragma once

#include "base/ColorMatrix.h"
#include "base/Image.h"
#include "base/Rect.h"

#include <cstdint>

namespace Vonari {

// The colour effects applied to each update while their options are on. Each works on rect
// only, cut to the image.

// The matrix, for 32-bit images in the frame's byte layout: each output channel from
// (R, G, B, 1) by its row, rounded to nearest even and clamped to 0..255; the fourth byte is
// kept. Images of other sizes are left alone.
void applyColorMatrix(const Rect& rect, Image& image, const ColorMatrix& matrix);

// The grey level (B + 2G + R) >> 2 of each source pixel (the byte itself of an 8-bit source)
// into destination, which is in the client format and of the source's size. At 24 and 32 bits
// only the flagged channels get the level, the others 0, and a free fourth byte gets 255; 8-
// and 16-bit formats get the level, scaled to each maximum, in all their channel fields.
void applyGrayMode(const Rect& rect, Image& destination, const Image& source, bool red, bool green,
                   bool blue);

// Dims an image in the client format to percent of its brightness (clamped to 1..100): every
// byte of 24- and 32-bit pixels and of 8-bit grey pixels, every channel field of 16-bit and
// 8-bit colour pixels.
void applyNightMode(const Rect& rect, Image& image, int32_t percent);

// Coarser colour steps: the low two bits of every byte of 24- and 32-bit pixels and of 8-bit
// grey pixels dropped, 8-bit colour pixels quantised per channel, 16-bit pixels unchanged.
void applyQuantize(const Rect& rect, Image& image);

} // namespace Vonari
