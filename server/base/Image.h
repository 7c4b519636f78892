#pragma once

#include "base/AlignedAllocator.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "base/Region.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// A frame or picture: owned pixels, or a view of memory it does not own (external set).
// Rows are tightly packed, width x bytes per pixel apart.
class Image
{
public:
    static constexpr size_t kPixelAlignment = 32;
    using PixelBuffer = std::vector<uint8_t, AlignedAllocator<uint8_t, kPixelAlignment>>;

    int32_t width = 0;
    int32_t height = 0;
    PixelFormat format = kFrameFormat;
    PixelBuffer pixels;
    uint8_t* external = nullptr;

    // Becomes an owning image of that size and format; the bytes it adds are zero. Keeps a
    // buffer at most a quarter too large, so that frames of one size never reallocate.
    void allocate(int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat);
    // As allocate, but the bytes it adds are left undefined, for a caller about to overwrite
    // them: a frame is not cleared before it is copied.
    void allocateForOverwrite(int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat);

    // Becomes a view of data; its own buffer is released.
    void wrap(uint8_t* data, int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat);

    // Deep copy of all pixels; an absent or empty source leaves this image alone.
    void copyFrom(const Image* source);

    // Brings this image to source's pixels, given that they differ only inside stale: copies
    // the stale rectangles, clipped to the image, or all of source when size or format differ.
    void refreshFrom(const Image* source, const Region& stale);

    // Copies the source area at (srcX, srcY) into destination of this image. Both images must
    // share a format; a rectangle reaching outside either image is not copied.
    void copyRect(const Image* source, int32_t srcX, int32_t srcY, const Rect& destination);

    bool hasFormat(const PixelFormat& other) const { return format == other; }
    bool hasPixels() const { return external != nullptr || !pixels.empty(); }
    bool isEmpty() const { return !hasPixels() || width <= 0 || height <= 0; }

    uint8_t* data() { return external != nullptr ? external : pixels.data(); }
    const uint8_t* data() const { return external != nullptr ? external : pixels.data(); }

    int32_t bytesPerPixel() const { return format.bpp / 8; }
    size_t stride() const { return size_t(width) * size_t(bytesPerPixel()); }
    size_t byteCount() const { return stride() * size_t(height); }

private:
    void reshape(int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat,
                 bool zeroAdded);
};

} // namespace Vonari
