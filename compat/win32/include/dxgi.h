#pragma once

// The graphics infrastructure's factory, adapters and outputs, as far as the machine models
// them: an adapter for each adapter LUID among the machine's displays, in the order the
// displays first name it, and an output for each display on it (<sim/Dxgi.h>).

#include "combaseapi.h"
#include "dxgicommon.h"
#include "dxgiformat.h"
#include "dxgitype.h"
#include "unknwn.h"
#include "windef.h"
#include "winnt.h"

// Windows declares these with the system's errors; the same definitions here and there agree.
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_ERROR_ACCESS_LOST ((HRESULT)0x887A0026L)
#define DXGI_ERROR_WAIT_TIMEOUT ((HRESULT)0x887A0027L)

typedef struct DXGI_ADAPTER_DESC1
{
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
    UINT Flags;
} DXGI_ADAPTER_DESC1;

typedef struct DXGI_OUTPUT_DESC
{
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

static_assert(sizeof(DXGI_ADAPTER_DESC1) == 312 && sizeof(DXGI_OUTPUT_DESC) == 96);

struct IDXGIObject : IUnknown
{
protected:
    ~IDXGIObject() = default;
};

struct IDXGIDeviceSubObject : IDXGIObject
{
protected:
    ~IDXGIDeviceSubObject() = default;
};

// A surface DXGI hands out; it is also the Direct3D resource of the device it lives on.
struct IDXGIResource : IDXGIDeviceSubObject
{
protected:
    ~IDXGIResource() = default;
};

// The keyed mutex of a texture shared with one: each device's texture has one, and all of them
// share the key and who holds it (<sim/Direct3D.h>).
struct IDXGIKeyedMutex : IDXGIDeviceSubObject
{
    // Waits until nobody holds the mutex and it was last released with `key`, at most the
    // time-out (milliseconds, INFINITE: none): S_OK, WAIT_TIMEOUT, or WAIT_ABANDONED when its
    // holder went away; with S_OK and WAIT_ABANDONED the caller holds it.
    virtual HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 key, DWORD milliseconds) = 0;
    // Only by its holder; the next AcquireSync for `key` may take it.
    virtual HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) = 0;

protected:
    ~IDXGIKeyedMutex() = default;
};

struct IDXGIOutput : IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) = 0;

protected:
    ~IDXGIOutput() = default;
};

struct IDXGIAdapter : IDXGIObject
{
    // DXGI_ERROR_NOT_FOUND past the last output.
    virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) = 0;

protected:
    ~IDXGIAdapter() = default;
};

struct IDXGIAdapter1 : IDXGIAdapter
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;

protected:
    ~IDXGIAdapter1() = default;
};

// The graphics infrastructure's side of a Direct3D device.
struct IDXGIDevice : IDXGIObject
{
    // The adapter the device was made on.
    virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) = 0;

protected:
    ~IDXGIDevice() = default;
};

struct IDXGIFactory : IDXGIObject
{
protected:
    ~IDXGIFactory() = default;
};

struct IDXGIFactory1 : IDXGIFactory
{
    // DXGI_ERROR_NOT_FOUND past the last adapter.
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;

protected:
    ~IDXGIFactory1() = default;
};

COMPAT_INTERFACE_ID(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6,
                    0x7a, 0x2e);
COMPAT_INTERFACE_ID(IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6,
                    0x29, 0x92, 0xf1, 0xa6);
COMPAT_INTERFACE_ID(IDXGIResource, 0x035f3ab4, 0x482e, 0x4e50, 0xb4, 0x1f, 0x8a, 0x7f, 0x8b,
                    0xd8, 0x96, 0x0b);
COMPAT_INTERFACE_ID(IDXGIKeyedMutex, 0x9d8e1289, 0xd7b3, 0x465f, 0x81, 0x26, 0x25, 0x0e, 0x34,
                    0x9a, 0xf8, 0x5d);
COMPAT_INTERFACE_ID(IDXGIDevice, 0x54ec77fa, 0x1377, 0x44e6, 0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44,
                    0xc8, 0x4c);
COMPAT_INTERFACE_ID(IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02,
                    0x13, 0xaa);
COMPAT_INTERFACE_ID(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53,
                    0x4d, 0xc0);
COMPAT_INTERFACE_ID(IDXGIAdapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79, 0x01,
                    0x1a, 0x05);
COMPAT_INTERFACE_ID(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a,
                    0xe3, 0x69);
COMPAT_INTERFACE_ID(IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83,
                    0xd1, 0xb3, 0x87);

// A factory over the machine's adapters as they are when it enumerates them.
HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory);
