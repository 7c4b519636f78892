/*
 * Both encode calls fail without touching the writer; the tile-set form also empties its output
 * list.
 */
#include "encoders/VideoEncoder.h"

namespace Vonari {

bool VideoEncoder::encode(const Rect&, const Image*)
{
    return false;
}

bool VideoEncoder::encodeTileSet(const std::vector<Rect>&, const Image*,
                                 std::vector<TilePayload>& out)
{
    out.clear();
    return false;
}

} // namespace Vonari
