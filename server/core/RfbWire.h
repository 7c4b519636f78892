#pragma once

#include "base/IBuffer.h"
#include "base/Rect.h"

#include <cstdint>

namespace Vonari {

// Encoding numbers the protocol writes itself, or looks for in the client's list.
namespace RfbEncoding {
enum : int32_t {
    CopyRect = 1,
    Jpeg = 21,
    NewNamedTile = 22,  // a JPEG tile with the id the client files it under
    HeldNamedTile = 23, // the id of a tile the client holds; no payload
    DesktopConfiguration = -222,
    DesktopSize = -223,
    PointerPos = -232,
    RichCursor = -239,
    CursorWithAlpha = -314,
    UpdateMark = -350,
};
} // namespace RfbEncoding

// A FramebufferUpdate rectangle's header: x, y, width, height, encoding. Positions and sizes
// travel as 16 bits.
inline void writeRectHeader(IBuffer& out, const Rect& rect, int32_t encoding)
{
    out.put(uint16_t(rect.left)).put(uint16_t(rect.top));
    out.put(uint16_t(rect.width())).put(uint16_t(rect.height()));
    out.put(encoding);
}

} // namespace Vonari
