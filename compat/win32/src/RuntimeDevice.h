#pragma once

// The runtime's Direct3D device, over a device of the machine.

#include "Direct3DDevice.h"
#include "Direct3DWrapper.h"

namespace compat {

// The runtime's view of a Direct3D device.
class RuntimeDevice final : public Direct3DWrapper<rt::IDirect3DDevice, Direct3DDevice>
{
public:
    using Direct3DWrapper::Direct3DWrapper;

    HRESULT STDMETHODCALLTYPE Trim() override { return alive() ? S_OK : E_FAIL; }
};

} // namespace compat
