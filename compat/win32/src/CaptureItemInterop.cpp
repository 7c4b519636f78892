#include "CaptureItemInterop.h"

#include "CaptureItem.h"

#include <optional>
#include <utility>

namespace compat {
namespace {

template <class Made, class Interface>
HRESULT answerAs(Made* made, REFIID iid, void** object)
{
    const HRESULT result = static_cast<Interface*>(made)->QueryInterface(iid, object);
    made->Release();
    return result;
}

} // namespace

HRESULT CaptureItemInterop::CreateForWindow(HWND, REFIID, void** item)
{
    if (item != nullptr)
        *item = nullptr;
    return alive() ? E_NOTIMPL : E_FAIL;
}

HRESULT CaptureItemInterop::CreateForMonitor(HMONITOR monitor, REFIID iid, void** item)
{
    if (!alive())
        return E_FAIL;
    if (item == nullptr)
        return E_POINTER;
    *item = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("IGraphicsCaptureItemInterop::CreateForMonitor"))
        return *injected;
    std::optional<CaptureDisplay> display = captureDisplayOf(monitor);
    if (!display)
        return E_INVALIDARG;
    return answerAs<CaptureItem, rt::IGraphicsCaptureItem>(new CaptureItem(std::move(*display)),
                                                           iid, item);
}

} // namespace compat
