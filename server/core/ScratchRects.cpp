/*
 * Gives each thread one reusable rectangle list, emptied on every request and cut back after a
 * burst.
 */
#include "core/ScratchRects.h"

namespace Vonari {

std::vector<Rect>& emptiedScratchRects()
{
    thread_local std::vector<Rect> rects;
    emptyScratchRects(rects);
    return rects;
}

void emptyScratchRects(std::vector<Rect>& list)
{
    list.clear();
    if (list.capacity() < kScratchRectsTrimAt)
        return;
    // clear() keeps the capacity; swapping with a temporary releases it.
    std::vector<Rect>().swap(list);
    list.reserve(kScratchRectsKept);
}

} // namespace Vonari
