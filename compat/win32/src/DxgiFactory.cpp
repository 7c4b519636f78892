#include "DxgiFactory.h"

#include "DxgiAdapter.h"
#include "Failures.h"

namespace compat {

HRESULT DxgiFactory::EnumAdapters1(UINT index, IDXGIAdapter1** adapter)
{
    if (!alive())
        return E_FAIL;
    if (adapter == nullptr)
        return E_INVALIDARG;
    *adapter = DxgiAdapter::make(index);
    return *adapter == nullptr ? DXGI_ERROR_NOT_FOUND : S_OK;
}

HRESULT DxgiFactory::EnumAdapterByLuid(LUID adapterLuid, REFIID riid, void** adapter)
{
    if (!alive())
        return E_FAIL;
    if (adapter == nullptr)
        return E_INVALIDARG;
    *adapter = nullptr;
    if (const std::optional<HRESULT> injected = injectedResult("IDXGIFactory4::EnumAdapterByLuid"))
        return *injected;
    DxgiAdapter* found = DxgiAdapter::withLuid(fromLuid(adapterLuid));
    if (found == nullptr)
        return DXGI_ERROR_NOT_FOUND;
    const HRESULT result = found->QueryInterface(riid, adapter);
    found->Release();
    return result;
}

} // namespace compat

HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory)
{
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    if (const std::optional<HRESULT> injected = compat::injectedResult("CreateDXGIFactory1"))
        return *injected;
    auto* made = new compat::DxgiFactory;
    const HRESULT result = made->QueryInterface(riid, factory);
    made->Release();
    return result;
}
