#pragma once

// A texture as DXGI's resource: the shared NT handles of a texture made for them.

#include "TearOff.h"

#include <dxgi1_2.h>

namespace compat {

class Texture2D;

class TextureResource final : public TearOff<Texture2D, IDXGIResource1, IDXGIResource,
                                             IDXGIDeviceSubObject, IDXGIObject, IUnknown>
{
public:
    explicit TextureResource(Texture2D& texture);

    HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES* attributes,
                                                 DWORD access, LPCWSTR name,
                                                 HANDLE* handle) override;
};

} // namespace compat
