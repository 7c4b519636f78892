/*
 * Manages the pixel memory behind a picture and copies pixels between pictures. Both allocate
 * functions go through reshape(), which resizes the owned buffer, while wrap() drops it for
 * outside memory. refreshFrom() copies the stale rectangles through copyRect(), or falls back to
 * copyFrom() when the two images do not match.
 */
#include "base/Image.h"

#include <algorithm>
#include <cstring>

namespace Vonari {

void Image::allocate(int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat)
{
    reshape(newWidth, newHeight, newFormat, true);
}

void Image::allocateForOverwrite(int32_t newWidth, int32_t newHeight,
                                 const PixelFormat& newFormat)
{
    reshape(newWidth, newHeight, newFormat, false);
}

void Image::reshape(int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat,
                    bool zeroAdded)
{
    width = newWidth;
    height = newHeight;
    format = newFormat;
    external = nullptr;

    // byteCount() reads the members set above. A side of zero or less needs no bytes, and a
    // negative one must not reach the unsigned product.
    const size_t need = (width > 0 && height > 0) ? byteCount() : 0;
    // For a need of 800 bytes a capacity of 1000 is kept and 1001 is let go. The old buffer is
    // freed before the new one is reserved, so the two never coexist.
    if (pixels.capacity() > need && pixels.capacity() - need > need / 4) {
        PixelBuffer().swap(pixels);
        pixels.reserve(need);
    } else if (pixels.capacity() < need) {
        pixels.reserve(std::max(need, pixels.capacity() + pixels.capacity() / 2));
    }
    const size_t kept = pixels.size();
    pixels.resize(need);
    // Only bytes past the old size are cleared; those before it keep their old contents.
    if (zeroAdded && need > kept)
        std::memset(pixels.data() + kept, 0, need - kept);
}

void Image::wrap(uint8_t* data, int32_t newWidth, int32_t newHeight, const PixelFormat& newFormat)
{
    external = data;
    width = newWidth;
    height = newHeight;
    format = newFormat;
    // The data must therefore not lie in this image's own buffer.
    PixelBuffer().swap(pixels);
}

void Image::copyFrom(const Image* source)
{
    if (source == nullptr || source == this || source->isEmpty())
        return;
    // An image without pixels (moved from, or never allocated) gets its own buffer too.
    if (width != source->width || height != source->height || !hasFormat(source->format)
        || !hasPixels())
        allocateForOverwrite(source->width, source->height, source->format);
    // A view that already matches is written through, into the outside memory.
    std::memcpy(data(), source->data(), byteCount());
}

void Image::refreshFrom(const Image* source, const Region& stale)
{
    if (source == nullptr || source == this || source->isEmpty())
        return;
    if (width != source->width || height != source->height || !hasFormat(source->format)
        || !hasPixels()) {
        copyFrom(source);
        return;
    }
    // Rect takes top, left, bottom, right, so height comes before width.
    const Rect whole{0, 0, height, width};
    for (const Rect& rect : stale.rects) {
        const Rect clipped = rect.intersected(whole);
        if (!clipped.isEmpty())
            copyRect(source, clipped.left, clipped.top, clipped);
    }
}

void Image::copyRect(const Image* source, int32_t srcX, int32_t srcY, const Rect& destination)
{
    if (source == nullptr || source->isEmpty() || isEmpty() || !hasFormat(source->format))
        return;
    const Rect sourceArea{srcY, srcX, srcY + destination.height(), srcX + destination.width()};
    if (destination.isEmpty() || !Rect{0, 0, height, width}.contains(destination)
        || !Rect{0, 0, source->height, source->width}.contains(sourceArea))
        return;

    const size_t bpp = size_t(bytesPerPixel());
    const size_t rowBytes = size_t(destination.width()) * bpp;
    const size_t sourceStride = source->stride();
    const size_t destinationStride = stride();
    // At 4 bytes per pixel and width 100, the source point (10, 2) starts at 2 * 400 + 10 * 4 =
    // 840.
    const uint8_t* from = source->data() + size_t(srcY) * sourceStride + size_t(srcX) * bpp;
    uint8_t* to = data() + size_t(destination.top) * destinationStride + size_t(destination.left) * bpp;
    for (int32_t row = 0; row < destination.height(); ++row) {
        std::memcpy(to, from, rowBytes);
        from += sourceStride;
        to += destinationStride;
    }
}

} // namespace Vonari
