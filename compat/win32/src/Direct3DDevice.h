#pragma once

// A device on one of the machine's adapters, with its immediate context.

#include "ComObject.h"
#include "ImmediateContext.h"

#include <d3d11_1.h>

#include <cstdint>

namespace compat {

class Direct3DDevice final : public ComObject<ID3D11Device1, ID3D11Device, IUnknown>
{
public:
    // On the adapter with that LUID (<sim/Dxgi.h>), at that feature level.
    explicit Direct3DDevice(uint64_t adapterLuid,
                            D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0)
        : adapter(adapterLuid), level(featureLevel)
    {
    }

    // Also its DXGI device, handed out as an object of its own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* initialData,
                                              ID3D11Texture2D** texture) override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid,
                                                       void** resource) override;

    // Compute (<sim/Compute.h>).
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                           const D3D11_SUBRESOURCE_DATA* initialData,
                                           ID3D11Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D11ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
        ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
        ID3D11UnorderedAccessView** view) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* bytecode, SIZE_T length,
                                                  ID3D11ClassLinkage* linkage,
                                                  ID3D11ComputeShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* desc,
                                          ID3D11Query** query) override;

    // The machine's side: false (and the call counted) once released.
    bool usable() const { return alive(); }
    uint64_t adapterLuid() const { return adapter; }

private:
    void released() override {}

    const uint64_t adapter;
    const D3D_FEATURE_LEVEL level;
    ImmediateContext immediate{*this};
};

} // namespace compat
