#pragma once

// Direct3D 11's device, its immediate context and two-dimensional textures, as far as the
// machine models them: textures of the formats of <dxgiformat.h>, one mip level and one array
// slice, held in memory (<sim/Direct3D.h> says what the machine checks).

#include "combaseapi.h"
#include "d3dcommon.h"
#include "dxgicommon.h"
#include "dxgiformat.h"
#include "libloaderapi.h"
#include "unknwn.h"
#include "windef.h"

#define D3D11_SDK_VERSION 7

// An adapter of the machine's graphics infrastructure; D3D11CreateDevice takes one.
struct IDXGIAdapter;

typedef enum D3D11_USAGE {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
} D3D11_USAGE;

typedef enum D3D11_BIND_FLAG {
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
} D3D11_BIND_FLAG;

typedef enum D3D11_CPU_ACCESS_FLAG {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
} D3D11_CPU_ACCESS_FLAG;

typedef enum D3D11_MAP {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
} D3D11_MAP;

// A shared texture has default usage and no CPU access; the keyed mutex and the plain shared
// flag exclude each other, and an NT handle needs one of them.
typedef enum D3D11_RESOURCE_MISC_FLAG {
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX = 0x100,
    D3D11_RESOURCE_MISC_SHARED_NTHANDLE = 0x800,
} D3D11_RESOURCE_MISC_FLAG;

typedef enum D3D11_CREATE_DEVICE_FLAG {
    D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D11_CREATE_DEVICE_DEBUG = 0x2,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
} D3D11_CREATE_DEVICE_FLAG;

typedef struct D3D11_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

typedef struct D3D11_SUBRESOURCE_DATA
{
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

typedef struct D3D11_MAPPED_SUBRESOURCE
{
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

// Right and bottom exclusive; front 0 and back 1 for a two-dimensional texture.
typedef struct D3D11_BOX
{
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
} D3D11_BOX;

static_assert(sizeof(D3D11_TEXTURE2D_DESC) == 44 && sizeof(D3D11_BOX) == 24);

struct ID3D11Device;

struct ID3D11DeviceChild : IUnknown
{
    // Adds a reference to the device it hands out.
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;

protected:
    ~ID3D11DeviceChild() = default;
};

struct ID3D11Resource : ID3D11DeviceChild
{
protected:
    ~ID3D11Resource() = default;
};

struct ID3D11Texture2D : ID3D11Resource
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

protected:
    ~ID3D11Texture2D() = default;
};

// The calls return nothing; a call Direct3D refuses does nothing.
struct ID3D11DeviceContext : ID3D11DeviceChild
{
    virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource,
                                          D3D11_MAP mapType, UINT mapFlags,
                                          D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination,
                                                         UINT destinationSubresource, UINT x,
                                                         UINT y, UINT z, ID3D11Resource* source,
                                                         UINT sourceSubresource,
                                                         const D3D11_BOX* sourceBox) = 0;
    virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination,
                                                ID3D11Resource* source) = 0;

protected:
    ~ID3D11DeviceContext() = default;
};

struct ID3D11Device : IUnknown
{
    // With no texture to receive it, only checks the description (S_FALSE when it passes).
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                                      const D3D11_SUBRESOURCE_DATA* initialData,
                                                      ID3D11Texture2D** texture) = 0;
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) = 0;

protected:
    ~ID3D11Device() = default;
};

COMPAT_INTERFACE_ID(ID3D11DeviceChild, 0x1841e5c8, 0x16b0, 0x489b, 0xbc, 0xc8, 0x44, 0xcf, 0xb0,
                    0xd5, 0xde, 0xae);
COMPAT_INTERFACE_ID(ID3D11Resource, 0xdc8e63f3, 0xd12b, 0x4952, 0xb4, 0x7b, 0x5e, 0x45, 0x02,
                    0x6a, 0x86, 0x2d);
COMPAT_INTERFACE_ID(ID3D11Texture2D, 0x6f15aaf2, 0xd208, 0x4e89, 0x9a, 0xb4, 0x48, 0x95, 0x35,
                    0xd3, 0x4f, 0x9c);
COMPAT_INTERFACE_ID(ID3D11DeviceContext, 0xc0bfa96c, 0xe089, 0x44fb, 0x8e, 0xaf, 0x26, 0xf8,
                    0x79, 0x61, 0x90, 0xda);
COMPAT_INTERFACE_ID(ID3D11Device, 0xdb6f6ddb, 0xac77, 0x4e88, 0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb,
                    0xf1, 0x40);

// A device on an adapter of the machine (<dxgi.h>), the first one when none is given: with no
// adapter, driver type HARDWARE, WARP or REFERENCE; with an adapter, UNKNOWN. The feature level
// is the first of those asked for that the machine has (11_1 down to 10_0; 11_0 when none are
// named) and the driver type offers; a driver type may also fail as a test chose
// (<sim/Direct3D.h>). Every call makes a new device with its own immediate context.
HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                 HMODULE software, UINT flags,
                                 const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                 UINT sdkVersion, ID3D11Device** device,
                                 D3D_FEATURE_LEVEL* featureLevel,
                                 ID3D11DeviceContext** immediateContext);

// D3D11CreateDevice as GetProcAddress hands it out of d3d11.dll.
typedef HRESULT(WINAPI* PFN_D3D11_CREATE_DEVICE)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                                 const D3D_FEATURE_LEVEL*, UINT, UINT,
                                                 ID3D11Device**, D3D_FEATURE_LEVEL*,
                                                 ID3D11DeviceContext**);
