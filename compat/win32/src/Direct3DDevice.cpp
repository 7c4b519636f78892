#include "Direct3DDevice.h"

#include "Direct3DRecord.h"
#include "DriverTypes.h"
#include "DxgiAdapter.h"
#include "DxgiDevice.h"
#include "Failures.h"
#include "SharedResource.h"
#include "Texture2D.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>

namespace compat {
namespace {

// The levels the simulated adapter has, best first.
constexpr D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                         D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
// Without a list Direct3D 11 does not offer 11_1.
constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};

bool driverTypeFits(const IDXGIAdapter* adapter, D3D_DRIVER_TYPE type)
{
    if (adapter != nullptr)
        return type == D3D_DRIVER_TYPE_UNKNOWN;
    return type == D3D_DRIVER_TYPE_HARDWARE || type == D3D_DRIVER_TYPE_WARP
           || type == D3D_DRIVER_TYPE_REFERENCE;
}

} // namespace

HRESULT Direct3DDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                        const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Texture2D** texture)
{
    if (!alive())
        return E_FAIL;
    if (texture != nullptr)
        *texture = nullptr;
    if (const std::optional<HRESULT> injected = injectedResult("ID3D11Device::CreateTexture2D"))
        return *injected;
    if (desc == nullptr || Texture2D::refusal(*desc, initialData) != nullptr)
        return E_INVALIDARG;
    if (texture == nullptr)
        return S_FALSE;
    *texture = new Texture2D(*this, *desc, initialData);
    return S_OK;
}

HRESULT Direct3DDevice::QueryInterface(REFIID riid, void** object)
{
    // As a runtime older than Direct3D 11.1 answers.
    if (alive() && riid == __uuidof(ID3D11Device1) && object != nullptr) {
        const std::optional<HRESULT> injected = injectedResult("ID3D11Device::QueryInterface");
        if (injected) {
            *object = nullptr;
            return *injected;
        }
    }
    if (!alive() || riid != __uuidof(IDXGIDevice))
        return ComObject::QueryInterface(riid, object);
    if (object == nullptr)
        return E_POINTER;
    *object = static_cast<IDXGIDevice*>(new DxgiDevice(*this));
    return S_OK;
}

HRESULT Direct3DDevice::OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid,
                                                 void** resource)
{
    if (!alive())
        return E_FAIL;
    if (resource == nullptr)
        return E_INVALIDARG;
    *resource = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("ID3D11Device1::OpenSharedResourceByName"))
        return *injected;
    if (name == nullptr || !SharedResource::isSharedAccess(access))
        return E_INVALIDARG;
    HRESULT result = S_OK;
    const std::shared_ptr<SharedResource> shared = SharedResource::open(name, result);
    if (shared == nullptr)
        return result;
    if (!shared->grants(access))
        return E_ACCESSDENIED;
    auto* texture = new Texture2D(*this, shared->description(), shared->memory());
    result = texture->QueryInterface(riid, resource);
    texture->Release();
    return result;
}

void Direct3DDevice::GetImmediateContext(ID3D11DeviceContext** context)
{
    if (!alive() || context == nullptr)
        return;
    immediate.AddRef();
    *context = &immediate;
}

} // namespace compat

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE,
                                 UINT, const D3D_FEATURE_LEVEL* featureLevels,
                                 UINT featureLevelCount, UINT sdkVersion, ID3D11Device** device,
                                 D3D_FEATURE_LEVEL* featureLevel,
                                 ID3D11DeviceContext** immediateContext)
{
    if (device != nullptr)
        *device = nullptr;
    if (immediateContext != nullptr)
        *immediateContext = nullptr;
    compat::recordDeviceRequest(driverType,
                                {featureLevels, featureLevels != nullptr ? featureLevelCount : 0});
    if (const std::optional<HRESULT> injected = compat::injectedResult("D3D11CreateDevice"))
        return *injected;
    if (sdkVersion != D3D11_SDK_VERSION || !compat::driverTypeFits(adapter, driverType)
        || (featureLevels == nullptr && featureLevelCount != 0))
        return E_INVALIDARG;
    if (const HRESULT chosen = compat::driverTypeResult(driverType); FAILED(chosen))
        return chosen;
    const auto asked = featureLevels == nullptr
                           ? std::span<const D3D_FEATURE_LEVEL>(compat::kDefaultLevels)
                           : std::span<const D3D_FEATURE_LEVEL>(featureLevels, featureLevelCount);
    const D3D_FEATURE_LEVEL best = compat::driverTypeBestLevel(driverType);
    const auto level = std::ranges::find_if(asked, [best](D3D_FEATURE_LEVEL candidate) {
        return candidate <= best && std::ranges::find(compat::kLevels, candidate)
                                        != std::end(compat::kLevels);
    });
    const std::optional<uint64_t> onAdapter = compat::DxgiAdapter::deviceAdapter(adapter);
    if (level == asked.end() || !onAdapter)
        return E_INVALIDARG;
    if (featureLevel != nullptr)
        *featureLevel = *level;
    if (device == nullptr && immediateContext == nullptr)
        return S_FALSE;
    auto* made = new compat::Direct3DDevice(*onAdapter);
    compat::countDeviceCreated();
    if (immediateContext != nullptr)
        made->GetImmediateContext(immediateContext);
    if (device != nullptr)
        *device = made;
    else
        made->Release();
    return S_OK;
}
