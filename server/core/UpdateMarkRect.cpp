/*
 * Serialises an update mark behind the header of an empty rectangle.
 */
#include "core/UpdateMarkRect.h"

#include "core/RfbWire.h"

namespace Vonari {

void UpdateMarkRect::write(IBuffer& out) const
{
    // Five tiles from a full-frame encoder give 0x8005; the mask keeps larger counts out of the
    // flag bit.
    const uint16_t tilesAndFlag
        = uint16_t((laneTiles & kTileCountMask) | (fullFrame ? kFullFrameFlag : 0));
    writeRectHeader(out, Rect{}, RfbEncoding::UpdateMark);
    out.put(tilesAndFlag).put(serial);
    for (const UpdateMarkBlock& block : blocks)
        out.put(block.x).put(block.y).put(block.width).put(block.height).put(block.checksum);
}

} // namespace Vonari
