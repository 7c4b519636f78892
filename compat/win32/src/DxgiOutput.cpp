#include "DxgiOutput.h"

#include "Direct3DDevice.h"
#include "DisplayModel.h"
#include "DxgiAdapter.h"
#include "DxgiDuplication.h"
#include "Failures.h"
#include "OutputDesktop.h"
#include "Texture2D.h"

#include <algorithm>

namespace compat {
namespace {

// The display with the monitor handle and its desktop image, as they are now; nothing once the
// display is gone.
std::optional<ModelDisplay> displayOf(HMONITOR monitor)
{
    return DisplayModel::instance().read(
        [monitor](const std::vector<ModelDisplay>& displays) -> std::optional<ModelDisplay> {
            const auto found = std::ranges::find(displays, monitor, &ModelDisplay::monitor);
            if (found == displays.end())
                return std::nullopt;
            return *found;
        });
}

} // namespace

DxgiOutput::DxgiOutput(uint64_t adapterLuid, HMONITOR monitor)
    : adapterLuid_(adapterLuid), monitor_(monitor)
{
}

HRESULT DxgiOutput::QueryInterface(REFIID riid, void** object)
{
    if (const std::optional<HRESULT> injected = injectedResult("IDXGIOutput::QueryInterface")) {
        if (object != nullptr)
            *object = nullptr;
        return *injected;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT DxgiOutput::GetDesc(DXGI_OUTPUT_DESC* desc)
{
    if (!alive())
        return E_FAIL;
    if (desc == nullptr)
        return E_INVALIDARG;
    if (const std::optional<HRESULT> injected = injectedResult("IDXGIOutput::GetDesc"))
        return *injected;
    const std::optional<ModelDisplay> model = displayOf(monitor_);
    if (!model)
        return DXGI_ERROR_INVALID_CALL;
    const sim::Display* display = &model->display;
    *desc = {};
    std::ranges::copy(display->deviceName, desc->DeviceName);
    if (display->attached) {
        desc->DesktopCoordinates = {display->x, display->y, display->x + LONG(display->width),
                                    display->y + LONG(display->height)};
        desc->Monitor = monitor_;
    }
    desc->AttachedToDesktop = display->attached;
    desc->Rotation = display->rotation;
    return S_OK;
}

HRESULT DxgiOutput::DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** duplication)
{
    if (!alive())
        return E_FAIL;
    if (duplication == nullptr)
        return E_INVALIDARG;
    *duplication = nullptr;
    if (const std::optional<HRESULT> injected = injectedResult("IDXGIOutput1::DuplicateOutput"))
        return *injected;
    auto* owner = dynamic_cast<Direct3DDevice*>(device);
    if (owner == nullptr || !owner->usable() || owner->adapterLuid() != adapterLuid_)
        return E_INVALIDARG;
    const std::optional<ModelDisplay> model = displayOf(monitor_);
    if (!model || !model->display.attached)
        return DXGI_ERROR_UNSUPPORTED;
    const std::shared_ptr<OutputDesktop>& desktop = model->desktop;
    D3D11_TEXTURE2D_DESC image{};
    image.Width = desktop->width();
    image.Height = desktop->height();
    image.MipLevels = 1;
    image.ArraySize = 1;
    image.Format = desktop->format();
    image.SampleDesc = {1, 0};
    image.Usage = D3D11_USAGE_DEFAULT;
    image.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (Texture2D::refusal(image, nullptr) != nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    if (!desktop->beginDuplication())
        return E_INVALIDARG;
    *duplication = new DxgiDuplication(desktop, new Texture2D(*owner, image, nullptr));
    return S_OK;
}

} // namespace compat
