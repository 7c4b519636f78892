#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "encoders/JpegCompressor.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// How frame pixels reach the JPEG compressor: straight from the rows for the layouts libjpeg
// reads itself, converted into a per-thread scratch buffer otherwise.
namespace Vonari {

enum class JpegSource
{
    Bgrx,      // bytes B, G, R, X
    Rgbx,      // bytes R, G, B, X
    Converted, // anything else: through the scalar conversions
};

JpegSource classifyJpegSource(const PixelFormat& format);

// For a 24- or 32-bit format of three whole-byte channels, the layout in which libjpeg reads
// its pixels itself; none for any other format. Its colours are exactly what rgbFromPixels
// makes of the same pixels.
std::optional<JpegCompressor::Layout> libjpegLayout(const PixelFormat& format);

// The JPEG engines, each with its own once-per-process warning.
enum class JpegEngine
{
    Jpg,
    Trell,
};

// "[enc] <label>: no fast path for this frame - ..." on standard error, the first time any
// label of that engine asks.
void warnNoFastPath(JpegEngine engine, const char* label, const PixelFormat& format);

// A buffer of at least bytes that belongs to the calling thread and only grows; valid until
// that thread's next call.
uint8_t* jpegScratch(size_t bytes);

// One byte a pixel for rect of image, rect.width() apart: (77 R + 150 G + 29 B) >> 8, or the
// red channel itself for a grey format. Images of 16, 24 and 32 bits per pixel.
void greyFromPixels(const Image& image, const Rect& rect, uint8_t* grey);

// Bytes R, G, B for rect of image, each channel scaled to 0..255; a red-only format gives its
// red three times. Images of 16, 24 and 32 bits per pixel.
void rgbFromPixels(const Image& image, const Rect& rect, uint8_t* rgb);

} // namespace Vonari
