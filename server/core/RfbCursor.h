#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "encoders/Color.h"

#include <cstdint>
#include <vector>

namespace Vonari {

class IBuffer;

// A connection's cursor shape on its way to the client as a pseudo-rectangle of the next
// update. This build converts no shapes yet: update takes none, so nothing is ever pending
// and an update never carries a cursor.
class RfbCursor
{
public:
    // Takes a shape; true when a pseudo-rectangle is now pending. color, with the formats it
    // was last prepared for, is the protocol's translator, which the shape shares.
    bool update(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX, int32_t hotY,
                const PixelFormat& clientFormat, bool withAlpha, bool rich, Color& color,
                PixelFormat& colorClient, PixelFormat& colorSource, uint64_t shapeIdentity);
    // Resizes the pending shape to the display scale.
    void rescale(double scale);
    // Writes the pending pseudo-rectangle; the protocol counts it and clears cursorPending.
    void write(IBuffer& out);

    bool known = false;         // a shape has been taken since the last reset
    bool cursorPending = false; // a pseudo-rectangle waits for the next update
    uint64_t identity = 0;      // of the last shape taken
};

} // namespace Vonari
