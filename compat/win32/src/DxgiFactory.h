#pragma once

// The graphics infrastructure's factory: its adapters are those of the machine's displays as
// they are when it enumerates them.

#include "ComObject.h"

#include <dxgi1_4.h>

namespace compat {

class DxgiFactory final
    : public ComObject<IDXGIFactory4, IDXGIFactory3, IDXGIFactory2, IDXGIFactory1, IDXGIFactory,
                       IDXGIObject, IUnknown>
{
public:
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID adapterLuid, REFIID riid,
                                                void** adapter) override;

private:
    void released() override {}
};

} // namespace compat
