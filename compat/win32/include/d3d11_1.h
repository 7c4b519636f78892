#pragma once

// The device's version 1 interface: opening a texture that another device shared by name.

#include "d3d11.h"
#include "dxgi1_2.h"

struct ID3D11Device1 : ID3D11Device
{
    // The texture behind a name a shared handle holds (IDXGIResource1::CreateSharedHandle), as a
    // texture of this device that shares its pixels and keyed mutex. `access` is
    // DXGI_SHARED_RESOURCE_READ and/or _WRITE; the process token's user must be granted it.
    // Only names this process made can be opened: the driver that makes them runs in it.
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR name, DWORD access,
                                                               REFIID riid, void** resource) = 0;

protected:
    ~ID3D11Device1() = default;
};

COMPAT_INTERFACE_ID(ID3D11Device1, 0xa04bfb29, 0x08ef, 0x43d6, 0xa4, 0x9c, 0xa9, 0xbd, 0xbd,
                    0xcb, 0xe6, 0x86);
