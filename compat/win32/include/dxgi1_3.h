/*
 * One more link in the factory chain: a new interface id, no methods.
 */
#pragma once

#include "dxgi1_2.h"

struct IDXGIFactory3 : IDXGIFactory2
{
protected:
    ~IDXGIFactory3() = default;
};

COMPAT_INTERFACE_ID(IDXGIFactory3, 0x25483823, 0xcd46, 0x4c7d, 0x86, 0xca, 0x47, 0xaa, 0x95,
                    0xb8, 0x37, 0xbd);
