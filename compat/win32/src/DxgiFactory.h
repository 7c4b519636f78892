#pragma once

// The graphics infrastructure's factory: its adapters are those of the machine's displays as
// they are when it enumerates them.

#include "ComObject.h"

#include <dxgi.h>

namespace compat {

class DxgiFactory final : public ComObject<IDXGIFactory1, IDXGIFactory, IDXGIObject, IUnknown>
{
public:
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override;

private:
    void released() override {}
};

} // namespace compat
