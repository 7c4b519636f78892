#pragma once

#include "base/Rect.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// A FramebufferUpdate split into its rectangles as a client reads them.
namespace Vonari {

// One rectangle of an update as a client reads it.
struct WireRect
{
    Rect rect;
    int32_t encoding = 0;
    uint64_t id = 0; // the content id of a named tile
    QByteArray body; // a named tile's JPEG payload alone
};

// Splits one FramebufferUpdate into its rectangles, knowing the bodies of Raw (in
// bytesPerPixel), CopyRect, JPEG, named tiles, the update mark and PointerPos; the whole buffer
// must be used up.
std::vector<WireRect> parseUpdate(const QByteArray& bytes, bool little, int bytesPerPixel = 4);

std::vector<Rect> rectsOf(const std::vector<WireRect>& update);
std::vector<int32_t> encodingsOf(const std::vector<WireRect>& update);

} // namespace Vonari
