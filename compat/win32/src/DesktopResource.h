#pragma once

// The desktop image a duplication hands out with a frame: asked for a Direct3D interface, it
// answers with its texture.

#include "ComObject.h"

#include <dxgi.h>

namespace compat {

class Texture2D;

class DesktopResource final
    : public ComObject<IDXGIResource, IDXGIDeviceSubObject, IDXGIObject, IUnknown>
{
public:
    // Holds a reference on the texture.
    explicit DesktopResource(Texture2D& texture);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

private:
    void released() override;

    Texture2D& texture_;
};

} // namespace compat
