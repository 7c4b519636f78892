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
    // On the adapter with that LUID (<sim/Dxgi.h>).
    explicit Direct3DDevice(uint64_t adapterLuid) : adapter(adapterLuid) {}

    // Also its DXGI device, handed out as an object of its own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* initialData,
                                              ID3D11Texture2D** texture) override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid,
                                                       void** resource) override;

    // The machine's side: false (and the call counted) once released.
    bool usable() const { return alive(); }
    uint64_t adapterLuid() const { return adapter; }

private:
    void released() override {}

    const uint64_t adapter;
    ImmediateContext immediate{*this};
};

} // namespace compat
