/*
 * Answers reads of a frame's dirty rectangles by index, by count, by value and in bulk. GetAt and
 * get_Size leave their first checks to refusal; IndexOf and GetMany, with two pointers to test,
 * make their own.
 */
#include "DirtyRegionView.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace compat {
HRESULT DirtyRegionView::GetAt(UINT32 index, rt::RectInt32* item)
{
    if (const std::optional<HRESULT> refused = refusal(item))
        return *refused;
    if (index >= regions_.size())
        return E_BOUNDS;
    *item = regions_[index];
    return S_OK;
}

HRESULT DirtyRegionView::get_Size(UINT32* size)
{
    if (const std::optional<HRESULT> refused = refusal(size))
        return *refused;
    *size = UINT32(regions_.size());
    return S_OK;
}

HRESULT DirtyRegionView::IndexOf(rt::RectInt32 value, UINT32* index, boolean* found)
{
    if (!alive())
        return E_FAIL;
    if (index == nullptr || found == nullptr)
        return E_POINTER;
    const auto at = std::ranges::find_if(regions_, [&value](const rt::RectInt32& r) {
        // Rectangles match only if every byte does. Among duplicates the first index is reported.
        return std::memcmp(&r, &value, sizeof r) == 0;
    });
    *found = at != regions_.end() ? 1 : 0;
    *index = *found != 0 ? UINT32(at - regions_.begin()) : 0;
    return S_OK;
}

HRESULT DirtyRegionView::GetMany(UINT32 startIndex, UINT32 capacity, rt::RectInt32* items,
                                 UINT32* actual)
{
    if (!alive())
        return E_FAIL;
    if (actual == nullptr || (items == nullptr && capacity > 0))
        return E_POINTER;
    // A start equal to the size is allowed and copies nothing. This check also keeps the
    // subtraction below from wrapping: with 5 regions, start 3 and capacity 4, 2 are copied.
    if (startIndex > regions_.size())
        return E_BOUNDS;
    *actual = std::min<UINT32>(capacity, UINT32(regions_.size() - startIndex));
    std::copy_n(regions_.begin() + startIndex, *actual, items);
    return S_OK;
}

} // namespace compat
