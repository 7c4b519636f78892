#include "core/RfbCursor.h"

namespace Vonari {

bool RfbCursor::update(const Image&, const std::vector<uint8_t>&, int32_t, int32_t,
                       const PixelFormat&, bool, bool, Color&, PixelFormat&, PixelFormat&,
                       uint64_t)
{
    return false;
}

void RfbCursor::rescale(double) {}

void RfbCursor::write(IBuffer&) {}

} // namespace Vonari
