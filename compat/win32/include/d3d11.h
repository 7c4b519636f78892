#pragma once

// Direct3D 11's device, its immediate context and two-dimensional textures, as far as the
// machine models them: textures of the formats of <dxgiformat.h>, one mip level and one array
// slice, held in memory (<sim/Direct3D.h> says what the machine checks).

#include "basetsd.h"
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
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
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

// Map answers DXGI_ERROR_WAS_STILL_DRAWING instead of waiting for the GPU.
typedef enum D3D11_MAP_FLAG {
    D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000,
} D3D11_MAP_FLAG;

#define DXGI_ERROR_WAS_STILL_DRAWING ((HRESULT)0x887A000AL)

// A shared texture has default usage and no CPU access; the keyed mutex and the plain shared
// flag exclude each other, and an NT handle needs one of them.
typedef enum D3D11_RESOURCE_MISC_FLAG {
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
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

typedef struct D3D11_BUFFER_DESC
{
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
} D3D11_BUFFER_DESC;

typedef enum D3D11_SRV_DIMENSION {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
} D3D11_SRV_DIMENSION;

typedef struct D3D11_TEX2D_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
} D3D11_TEX2D_SRV;

// The view dimensions the machine has: a whole two-dimensional texture.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_SRV Texture2D;
        UINT Reserved[4];
    };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef enum D3D11_UAV_DIMENSION {
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_BUFFER = 1,
} D3D11_UAV_DIMENSION;

typedef struct D3D11_BUFFER_UAV
{
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
} D3D11_BUFFER_UAV;

// The view dimensions the machine has: elements of a structured buffer.
typedef struct D3D11_UNORDERED_ACCESS_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_UAV Buffer;
        UINT Reserved[3];
    };
} D3D11_UNORDERED_ACCESS_VIEW_DESC;

typedef enum D3D11_QUERY {
    D3D11_QUERY_EVENT = 0,
} D3D11_QUERY;

typedef struct D3D11_QUERY_DESC
{
    D3D11_QUERY Query;
    UINT MiscFlags;
} D3D11_QUERY_DESC;

// GetData answers from what the GPU has finished, without submitting queued commands.
typedef enum D3D11_ASYNC_GETDATA_FLAG {
    D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1,
} D3D11_ASYNC_GETDATA_FLAG;

static_assert(sizeof(D3D11_BUFFER_DESC) == 24 && sizeof(D3D11_QUERY_DESC) == 8);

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

struct ID3D11Buffer : ID3D11Resource
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) = 0;

protected:
    ~ID3D11Buffer() = default;
};

struct ID3D11View : ID3D11DeviceChild
{
    // Adds a reference to the resource it hands out.
    virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) = 0;

protected:
    ~ID3D11View() = default;
};

struct ID3D11ShaderResourceView : ID3D11View
{
protected:
    ~ID3D11ShaderResourceView() = default;
};

struct ID3D11UnorderedAccessView : ID3D11View
{
protected:
    ~ID3D11UnorderedAccessView() = default;
};

struct ID3D11ComputeShader : ID3D11DeviceChild
{
protected:
    ~ID3D11ComputeShader() = default;
};

struct ID3D11Asynchronous : ID3D11DeviceChild
{
    virtual UINT STDMETHODCALLTYPE GetDataSize() = 0;

protected:
    ~ID3D11Asynchronous() = default;
};

struct ID3D11Query : ID3D11Asynchronous
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* desc) = 0;

protected:
    ~ID3D11Query() = default;
};

// Shader classes the machine does not have; the calls take none.
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;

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

    // Compute. The machine's bindings hold no references: a Dispatch whose bound objects were
    // released does nothing.
    virtual void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader,
                                               ID3D11ClassInstance* const* instances,
                                               UINT instanceCount) = 0;
    virtual void STDMETHODCALLTYPE CSSetShaderResources(UINT startSlot, UINT count,
                                                        ID3D11ShaderResourceView* const* views) = 0;
    virtual void STDMETHODCALLTYPE CSSetUnorderedAccessViews(
        UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
        const UINT* initialCounts) = 0;
    virtual void STDMETHODCALLTYPE CSSetConstantBuffers(UINT startSlot, UINT count,
                                                        ID3D11Buffer* const* buffers) = 0;
    virtual void STDMETHODCALLTYPE Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) = 0;
    virtual void STDMETHODCALLTYPE End(ID3D11Asynchronous* async) = 0;
    // S_OK with the data once the GPU passed the End, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* async, void* data,
                                              UINT dataSize, UINT flags) = 0;
    // Submits the commands queued so far.
    virtual void STDMETHODCALLTYPE Flush() = 0;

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

    virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                                   const D3D11_SUBRESOURCE_DATA* initialData,
                                                   ID3D11Buffer** buffer) = 0;
    // A null description views the whole texture in its own format.
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
        ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
        ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
        ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
        ID3D11UnorderedAccessView** view) = 0;
    // Takes bytecode of the machine's D3DCompile (<d3dcompiler.h>).
    virtual HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* bytecode, SIZE_T length,
                                                          ID3D11ClassLinkage* linkage,
                                                          ID3D11ComputeShader** shader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* desc,
                                                  ID3D11Query** query) = 0;

protected:
    ~ID3D11Device() = default;
};

COMPAT_INTERFACE_ID(ID3D11DeviceChild, 0x1841e5c8, 0x16b0, 0x489b, 0xbc, 0xc8, 0x44, 0xcf, 0xb0,
                    0xd5, 0xde, 0xae);
COMPAT_INTERFACE_ID(ID3D11Resource, 0xdc8e63f3, 0xd12b, 0x4952, 0xb4, 0x7b, 0x5e, 0x45, 0x02,
                    0x6a, 0x86, 0x2d);
COMPAT_INTERFACE_ID(ID3D11Texture2D, 0x6f15aaf2, 0xd208, 0x4e89, 0x9a, 0xb4, 0x48, 0x95, 0x35,
                    0xd3, 0x4f, 0x9c);
COMPAT_INTERFACE_ID(ID3D11Buffer, 0x48570b85, 0xd1ee, 0x4fcd, 0xa2, 0x50, 0xeb, 0x35, 0x07,
                    0x22, 0xb0, 0x37);
COMPAT_INTERFACE_ID(ID3D11View, 0x839d1216, 0xbb2e, 0x412b, 0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0,
                    0x8e, 0xd1);
COMPAT_INTERFACE_ID(ID3D11ShaderResourceView, 0xb0e06fe0, 0x8192, 0x4e1a, 0xb1, 0xca, 0x36,
                    0xd7, 0x41, 0x47, 0x10, 0xb2);
COMPAT_INTERFACE_ID(ID3D11UnorderedAccessView, 0x28acf509, 0x7f5c, 0x48f6, 0x86, 0x11, 0xf3,
                    0x16, 0x01, 0x0a, 0x63, 0x80);
COMPAT_INTERFACE_ID(ID3D11ComputeShader, 0x4f5b196e, 0xc2bd, 0x495e, 0xbd, 0x01, 0x1f, 0xde,
                    0xd3, 0x8e, 0x49, 0x69);
COMPAT_INTERFACE_ID(ID3D11Asynchronous, 0x4b35d0cd, 0x1e15, 0x4258, 0x9c, 0x98, 0x1b, 0x13,
                    0x33, 0xf6, 0xdd, 0x3b);
COMPAT_INTERFACE_ID(ID3D11Query, 0xd6c00747, 0x87b7, 0x425e, 0xb8, 0x4d, 0x44, 0xd1, 0x08, 0x56,
                    0x0a, 0xfd);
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
