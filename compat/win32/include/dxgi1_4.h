#pragma once

// The factory that finds an adapter by its LUID; CreateDXGIFactory1 hands it out.

#include "dxgi1_3.h"

struct IDXGIFactory4 : IDXGIFactory3
{
    // The machine's adapter with that LUID, as `riid` asks; DXGI_ERROR_NOT_FOUND when none has.
    virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID adapterLuid, REFIID riid,
                                                        void** adapter) = 0;

protected:
    ~IDXGIFactory4() = default;
};

COMPAT_INTERFACE_ID(IDXGIFactory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39,
                    0xe5, 0x16, 0x8a);
