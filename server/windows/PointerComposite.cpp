/*
 * Keeps its own copy of the frame with the pointer blended in and redoes as little of it as it
 * can. A due full copy takes the whole frame, an unchanged pointer costs nothing, and otherwise
 * the old rectangle is restored from the clean frame before the pointer is blended at its new
 * place. lastBlend_ carries that rectangle from one call to the next. The short paths trust that
 * the frame's pixels are those last copied, so dueForFullCopy has to come before compose whenever
 * they changed.
 */
#include "windows/PointerComposite.h"

#include "encoders/ColorSIMD.h"
#include "windows/CursorCapture.h"

#include <algorithm>
#include <cstring>

namespace Vonari {

namespace {

constexpr size_t kPointerPixelBytes = 4;

size_t pixelOffset(int32_t x, int32_t y, int32_t width)
{
    // Widened before multiplying, so a large frame does not overflow 32 bits; the coordinates must
    // not be negative.
    return (size_t(y) * size_t(width) + size_t(x)) * kPointerPixelBytes;
}

} // namespace

PointerComposite::PointerComposite(CursorCapture& cursor) : cursor_(cursor) {}

const uint8_t* PointerComposite::compose(std::span<const uint8_t> frameBuffer,
                                         int32_t frameWidth, int32_t frameHeight,
                                         const RECT& sourceRect)
{
    // Cleared first, so that the early returns report no damage.
    cursorDamage_ = {};
    const size_t bytes = frameWidth > 0 && frameHeight > 0
        ? size_t(frameWidth) * size_t(frameHeight) * kPointerPixelBytes
        : 0;
    if (bytes == 0 || frameBuffer.size() != bytes)
        return frameBuffer.data();
    const bool sameSize = composite_.size() == bytes;
    const bool full = compositeFull_ || !sameSize;

    CURSORINFO info{};
    info.cbSize = sizeof info;
    const bool visible =
        GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING) != 0 && info.hCursor != nullptr;
    const HCURSOR handle = visible ? info.hCursor : nullptr;
    const POINT position = info.ptScreenPos;
    // A hidden pointer has a null handle and its position is ignored, so moves while it is hidden
    // count as no change.
    const bool same = compositeValid_ && handle == lastCursor_
        && (!visible || (position.x == lastCursorPos_.x && position.y == lastCursorPos_.y));

    // The old rectangle is reported only if the size stayed the same, since its coordinates belong
    // to the old frame.
    if (full) {
        // The client still shows the pointer where this composite last put it, and the new
        // frame's own damage does not cover that place.
        if (compositeValid_ && sameSize)
            cursorDamage_[0] = lastBlend_;
        composite_.assign(frameBuffer.begin(), frameBuffer.end());
        compositeFull_ = false;
    } else if (same) {
        return composite_.data();
    } else {
        // Restored before blending: where the old and new rectangles overlap, the pointer would
        // otherwise be blended over its own old image.
        restore(frameBuffer, frameWidth, lastBlend_);
        cursorDamage_[0] = lastBlend_;
    }

    const Rect blended = blend(visible, handle, position, frameWidth, frameHeight, sourceRect);
    // Empty when nothing was drawn, and then the next restore copies nothing.
    lastBlend_ = blended;
    cursorDamage_[1] = blended;
    lastCursor_ = handle;
    lastCursorPos_ = position;
    compositeValid_ = true;
    return composite_.data();
}

void PointerComposite::frameSizeChanged()
{
    compositeFull_ = true;
    compositeValid_ = false;
    lastCursor_ = nullptr;
    cursorCached_ = false;
}

void PointerComposite::stop()
{
    frameSizeChanged();
    composite_.clear();
    // clear alone keeps the capacity; this asks for the memory to be released.
    composite_.shrink_to_fit();
    lastBlend_ = {};
    cursorDamage_ = {};
}

Rect PointerComposite::blend(bool visible, HCURSOR handle, POINT position, int32_t frameWidth,
                             int32_t frameHeight, const RECT& sourceRect)
{
    if (!visible)
        return {};
    // The shape is fetched only for a new handle, so a pointer that merely moves reuses the cached
    // image.
    if (!cursorCached_ || cursorHandle_ != handle) {
        if (!cursor_.shapeFor(handle, cursorImage_, cursorMask_, cursorHotX_, cursorHotY_))
            return {};
        cursorHandle_ = handle;
        cursorCached_ = true;
    }
    if (cursorImage_.isEmpty() || cursorImage_.bytesPerPixel() != int32_t(kPointerPixelBytes))
        return {};
    // The hot spot is the image pixel that lies at position: x 1930 on a display starting at 1920,
    // with a hot spot of 4, gives x0 = 6.
    const int32_t x0 = position.x - cursorHotX_ - sourceRect.left;
    const int32_t y0 = position.y - cursorHotY_ - sourceRect.top;
    // Clipped to the frame, in the order top, left, bottom, right. With x0 = -3 and an image 32
    // wide, the area runs from column 0 up to but not including 29, and the blend starts at image
    // column 3.
    const Rect area{std::max(0, y0), std::max(0, x0),
                    std::min(y0 + cursorImage_.height, frameHeight),
                    std::min(x0 + cursorImage_.width, frameWidth)};
    if (area.isEmpty())
        return {};
    for (int32_t y = area.top; y < area.bottom; ++y)
        blendOverBGRA(cursorImage_.data() + pixelOffset(area.left - x0, y - y0, cursorImage_.width),
                      composite_.data() + pixelOffset(area.left, y, frameWidth),
                      size_t(area.width()));
    return area;
}

void PointerComposite::restore(std::span<const uint8_t> frameBuffer, int32_t frameWidth,
                               const Rect& area)
{
    const size_t rowBytes = size_t(std::max(area.width(), 0)) * kPointerPixelBytes;
    for (int32_t y = area.top; y < area.bottom && rowBytes > 0; ++y) {
        // Both buffers have the same size and packed rows, so one offset serves both.
        const size_t offset = pixelOffset(area.left, y, frameWidth);
        std::memcpy(composite_.data() + offset, frameBuffer.data() + offset, rowBytes);
    }
}

} // namespace Vonari
