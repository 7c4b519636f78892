/*
 * Cuts a rectangle into tiles, appended to whatever the list already holds.
 */
#include "encoders/TileSplit.h"

#include <algorithm>

namespace Vonari {

void splitIntoTiles(const Rect& rect, std::vector<Rect>& tiles)
{
    if (rect.area() <= kMostTilePixels) {
        tiles.push_back(rect);
        return;
    }
    // 300 x 260 gives 256 x 256, 44 x 256, 256 x 4, 44 x 4.
    for (int32_t top = rect.top; top < rect.bottom; top += kTileSide) {
        for (int32_t left = rect.left; left < rect.right; left += kTileSide)
            tiles.push_back(Rect{top, left, std::min(top + kTileSide, rect.bottom),
                                 std::min(left + kTileSide, rect.right)});
    }
}

} // namespace Vonari
