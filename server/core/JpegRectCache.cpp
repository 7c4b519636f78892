#include "core/JpegRectCache.h"

namespace Vonari {

JpegRectLookup JpegRectCache::lookup(const Image&, const Rect& rect, int32_t)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return {};
    return {nextId++, false};
}

} // namespace Vonari
