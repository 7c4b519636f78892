#include "CaptureItem.h"

#include <optional>

namespace compat {
HRESULT CaptureItem::get_DisplayName(HSTRING* value)
{
    if (value != nullptr)
        *value = nullptr;
    return alive() ? E_NOTIMPL : E_FAIL;
}

HRESULT CaptureItem::get_Size(rt::SizeInt32* value)
{
    if (const std::optional<HRESULT> refused = refusal(value, "IGraphicsCaptureItem::get_Size"))
        return *refused;
    *value = {INT32(display_.width), INT32(display_.height)};
    return S_OK;
}

HRESULT CaptureItem::add_Closed(IUnknown*, rt::EventRegistrationToken*)
{
    return alive() ? E_NOTIMPL : E_FAIL;
}

HRESULT CaptureItem::remove_Closed(rt::EventRegistrationToken)
{
    return alive() ? E_NOTIMPL : E_FAIL;
}

} // namespace compat
