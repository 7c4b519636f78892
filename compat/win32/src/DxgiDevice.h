#pragma once

// A Direct3D device as DXGI sees it: the adapter it was made on.

#include "TearOff.h"

#include <dxgi.h>

namespace compat {

class Direct3DDevice;

class DxgiDevice final : public TearOff<Direct3DDevice, IDXGIDevice, IDXGIObject, IUnknown>
{
public:
    explicit DxgiDevice(Direct3DDevice& device);

    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override;
};

} // namespace compat
