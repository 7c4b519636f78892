/*
 * Holds a list of rectangles behind a read-only COM vector interface. The list is handed over at
 * construction and is const from then on, so an index or size that a caller has read stays right
 * for as long as the view lives.
 */
#pragma once

// A frame's dirty regions, as the runtime's vector view of them.

#include "RuntimeObject.h"

#include <utility>
#include <vector>

namespace compat {

class DirtyRegionView final
    : public RuntimeObject<ComObject<rt::IVectorViewRectInt32, IInspectable, IUnknown>>
{
public:
    explicit DirtyRegionView(std::vector<rt::RectInt32> regions) : regions_(std::move(regions)) {}

    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, rt::RectInt32* item) override;
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override;
    HRESULT STDMETHODCALLTYPE IndexOf(rt::RectInt32 value, UINT32* index,
                                      boolean* found) override;
    HRESULT STDMETHODCALLTYPE GetMany(UINT32 startIndex, UINT32 capacity, rt::RectInt32* items,
                                      UINT32* actual) override;

private:
    void released() override {}

    const std::vector<rt::RectInt32> regions_;
};

} // namespace compat
