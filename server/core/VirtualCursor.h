#pragma once

#include <cstdint>

namespace Vonari {

// The crosshair the server shows in place of the desktop's pointer with the virtual-cursor
// switch: a plus sign on a square transparent canvas, whose centre is the hot spot.
struct CrosshairGeometry
{
    int32_t canvas = 0;    // width and height of the image
    int32_t centre = 0;    // of the plus on both axes
    int32_t reach = 0;     // pixels each arm reaches from the centre
    int32_t thickness = 0; // pixels each bar reaches either side of its middle line

    // For the option's box size and border, in logical pixels, at a display scale.
    static CrosshairGeometry at(int32_t boxSize, int32_t border, double scale);
};

// Paints the plus into canvas x canvas 32-bit pixels, row after row: edge where a pixel has a
// neighbour off the plus and at the four corners where the bars cross, inside elsewhere.
// Pixels off the plus are left as they are.
void drawVirtualCursor(uint32_t* pixels, const CrosshairGeometry& geometry, uint32_t edge,
                       uint32_t inside);

} // namespace Vonari
