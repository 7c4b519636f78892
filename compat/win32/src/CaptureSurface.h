#pragma once

// A captured frame's texture as the runtime hands it out.

#include "Direct3DWrapper.h"
#include "Texture2D.h"

namespace compat {

// A frame's texture as the runtime hands it out.
class CaptureSurface final : public Direct3DWrapper<rt::IDirect3DSurface, Texture2D>
{
public:
    using Direct3DWrapper::Direct3DWrapper;

    HRESULT STDMETHODCALLTYPE get_Description(void*) override { return alive() ? E_NOTIMPL : E_FAIL; }
};

} // namespace compat
