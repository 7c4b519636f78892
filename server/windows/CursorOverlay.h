#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "core/VirtualCursor.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Vonari {

// The virtual cursor painted into the frames handed out, when that mode draws into frames: a
// crosshair centred on the output pixel that shows the pointer, which the caller places through
// the same fit as the frame's pixels. The picture is drawn once, at the first paint, keeps its
// size whatever the fit, and does not follow later option changes. Called under the frame
// pump's capture lock.
class CursorOverlay
{
public:
    // The option's box size and border, at scale 1.
    CursorOverlay(int32_t size, int32_t border);

    // Paints the crosshair into the image about to be handed out, centred on (x, y) in its
    // pixels, when that lies inside the image.
    void paint(Image& image, int32_t x, int32_t y);

    // Where the crosshair covers an output of that size for a pointer at (x, y); empty for a
    // negative position.
    Rect rectAt(int32_t x, int32_t y, int32_t outputWidth, int32_t outputHeight) const;

    // For a pointer now at (x, y): when that differs from the position last accounted for,
    // the rectangles at the old and at the new position, and (x, y) is remembered; two empty
    // rectangles otherwise.
    std::array<Rect, 2> moveTo(int32_t x, int32_t y, int32_t outputWidth, int32_t outputHeight);

    const CrosshairGeometry& geometry() const { return overlayParams_; }

private:
    void build();

    POINT overlayPos_{-1, -1};
    // canvas x canvas pixels 0xAARRGGBB; alpha 0 is transparent.
    std::vector<uint32_t> overlay_;
    CrosshairGeometry overlayParams_;
    // 1.0 once the picture is built.
    double overlayScale_ = -1.0;
};

} // namespace Vonari
