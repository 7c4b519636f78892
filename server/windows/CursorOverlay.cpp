/*
 * Keeps a crosshair picture and copies it into frames, clipped at their edges. The constructor
 * fixes the geometry, the first paint that passes its checks builds the picture, and later paints
 * reuse it. rectAt and moveTo work from the geometry alone, so they can be called before anything
 * is painted.
 */
#include "windows/CursorOverlay.h"

#include <algorithm>
#include <cstring>

namespace Vonari {

namespace {

constexpr uint32_t kOutline = 0xFF000000;
constexpr uint32_t kBody = 0xFFFFFFFF;
constexpr uint32_t kColourBits = 0x00FFFFFF;

} // namespace

CursorOverlay::CursorOverlay(int32_t size, int32_t border)
    : overlayParams_(CrosshairGeometry::at(size, border, 1.0))
{
}

void CursorOverlay::build()
{
    const size_t canvas = size_t(std::max(overlayParams_.canvas, 0));
    overlay_.assign(canvas * canvas, 0);
    drawVirtualCursor(overlay_.data(), overlayParams_, kOutline, kBody);
    overlayScale_ = 1.0;
}

void CursorOverlay::paint(Image& image, int32_t px, int32_t py)
{
    if (image.isEmpty() || image.bytesPerPixel() != 4)
        return;
    if (px < 0 || py < 0 || px >= image.width || py >= image.height)
        return;
    if (overlayScale_ != 1.0)
        build();
    const int32_t canvas = overlayParams_.canvas;
    const int32_t left = px - overlayParams_.centre;
    const int32_t top = py - overlayParams_.centre;
    // The clip is in canvas columns: with centre 10, canvas 21 and px 4, left is -6, so columns 6
    // to 20 land on image columns 0 to 14 if the image is that wide.
    const int32_t firstX = std::max(0, -left);
    const int32_t endX = std::min(canvas, image.width - left);
    const int32_t firstY = std::max(0, -top);
    const int32_t endY = std::min(canvas, image.height - top);
    for (int32_t cy = firstY; cy < endY; ++cy) {
        const uint32_t* from = overlay_.data() + size_t(cy) * size_t(canvas);
        uint8_t* row = image.data() + size_t(top + cy) * image.stride();
        for (int32_t cx = firstX; cx < endX; ++cx) {
            // A value above 0x00FFFFFF has some alpha bit set; such a pixel replaces the frame's
            // without blending.
            if (from[cx] > kColourBits)
                std::memcpy(row + size_t(left + cx) * 4, &from[cx], 4);
        }
    }
}

Rect CursorOverlay::rectAt(int32_t x, int32_t y, int32_t outputWidth, int32_t outputHeight) const
{
    if (x < 0 || y < 0)
        return {};
    const int32_t left = x - overlayParams_.centre;
    const int32_t top = y - overlayParams_.centre;
    // Rect takes top, left, bottom, right.
    const Rect area{std::max(0, top), std::max(0, left),
                    std::min(top + overlayParams_.canvas, outputHeight),
                    std::min(left + overlayParams_.canvas, outputWidth)};
    return area.isEmpty() ? Rect{} : area;
}

std::array<Rect, 2> CursorOverlay::moveTo(int32_t x, int32_t y, int32_t outputWidth,
                                          int32_t outputHeight)
{
    if (x == overlayPos_.x && y == overlayPos_.y)
        return {};
    // The remembered position starts at (-1, -1), so the first move yields an empty old rectangle.
    const std::array<Rect, 2> rects{rectAt(overlayPos_.x, overlayPos_.y, outputWidth, outputHeight),
                                    rectAt(x, y, outputWidth, outputHeight)};
    overlayPos_ = {x, y};
    return rects;
}

} // namespace Vonari
