#pragma once

// A device on the machine's one simulated adapter, with its immediate context.

#include "ComObject.h"
#include "ImmediateContext.h"

#include <d3d11.h>

namespace compat {

class Direct3DDevice final : public ComObject<ID3D11Device, IUnknown>
{
public:
    Direct3DDevice() = default;

    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* initialData,
                                              ID3D11Texture2D** texture) override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;

    // The machine's side: false (and the call counted) once released.
    bool usable() const { return alive(); }

private:
    void released() override {}

    ImmediateContext immediate{*this};
};

} // namespace compat
