/*
 * Builds the crosshair pointer in two steps: at() scales the option's sizes into pixel geometry,
 * and drawVirtualCursor tests each canvas pixel and its neighbours with onPlus to choose edge,
 * inside or no change.
 */
#include "core/VirtualCursor.h"

#include <algorithm>
#include <cstdlib>

namespace Vonari {

namespace {

// Offsets from the centre; a pixel off the canvas is off the plus.
bool onPlus(int32_t dx, int32_t dy, const CrosshairGeometry& geometry)
{
    const int32_t x = geometry.centre + dx;
    const int32_t y = geometry.centre + dy;
    if (x < 0 || y < 0 || x >= geometry.canvas || y >= geometry.canvas)
        return false;
    const int32_t across = std::abs(dx);
    const int32_t down = std::abs(dy);
    return (across <= geometry.reach && down <= geometry.thickness)
        || (down <= geometry.reach && across <= geometry.thickness);
}

} // namespace

// Box size 21 and border 1 at scale 1.5 give box 31, canvas 33, centre 16, reach 15 and thickness
// 1, so the plus spans pixels 1 to 31.
CrosshairGeometry CrosshairGeometry::at(int32_t boxSize, int32_t border, double scale)
{
    const int32_t box = int32_t(boxSize * scale);
    CrosshairGeometry geometry;
    // One pixel of margin on each side for the outline.
    geometry.canvas = box + 2;
    geometry.centre = geometry.canvas / 2;
    geometry.reach = box / 2;
    geometry.thickness = std::max(1, int32_t(border * scale));
    return geometry;
}

void drawVirtualCursor(uint32_t* pixels, const CrosshairGeometry& geometry, uint32_t edge,
                       uint32_t inside)
{
    const int32_t t = geometry.thickness;
    for (int32_t y = 0; y < geometry.canvas; ++y) {
        for (int32_t x = 0; x < geometry.canvas; ++x) {
            const int32_t dx = x - geometry.centre;
            const int32_t dy = y - geometry.centre;
            if (!onPlus(dx, dy, geometry))
                continue;
            // The last test catches the inner corners: with thickness 1 and longer arms, offset
            // (1, 1) has its four direct neighbours on the plus, and only the diagonal (2, 2) is
            // off it.
            const bool outline = !onPlus(dx - 1, dy, geometry) || !onPlus(dx + 1, dy, geometry)
                || !onPlus(dx, dy - 1, geometry) || !onPlus(dx, dy + 1, geometry)
                || (std::abs(dx) == t && std::abs(dy) == t);
            pixels[size_t(y) * size_t(geometry.canvas) + size_t(x)] = outline ? edge : inside;
        }
    }
}

} // namespace Vonari
