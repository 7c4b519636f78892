#pragma once

// Desktop Duplication: an output's desktop image and what changed in it, frame by frame
// (<sim/Dxgi.h> says what the machine models).

#include "dxgi.h"
#include "minwinbase.h"

typedef const WCHAR* LPCWSTR;

// A name that a shared handle already took, or another object of the namespace holds.
#define DXGI_ERROR_NAME_ALREADY_EXISTS ((HRESULT)0x887A002CL)

// Access of a shared handle and of an opening by name.
#define DXGI_SHARED_RESOURCE_READ 0x80000000L
#define DXGI_SHARED_RESOURCE_WRITE 1

typedef struct DXGI_OUTDUPL_DESC
{
    DXGI_MODE_DESC ModeDesc; // the desktop image as stored, before its rotation
    DXGI_MODE_ROTATION Rotation;
    BOOL DesktopImageInSystemMemory;
} DXGI_OUTDUPL_DESC;

typedef struct DXGI_OUTDUPL_POINTER_POSITION
{
    POINT Position;
    BOOL Visible;
} DXGI_OUTDUPL_POINTER_POSITION;

typedef struct DXGI_OUTDUPL_FRAME_INFO
{
    LARGE_INTEGER LastPresentTime; // 0: the desktop image did not change
    LARGE_INTEGER LastMouseUpdateTime;
    UINT AccumulatedFrames;
    BOOL RectsCoalesced;
    BOOL ProtectedContentMaskedOut;
    DXGI_OUTDUPL_POINTER_POSITION PointerPosition;
    UINT TotalMetadataBufferSize; // move and dirty rectangles together, in bytes
    UINT PointerShapeBufferSize;
} DXGI_OUTDUPL_FRAME_INFO;

// Pixels copied on the desktop image from SourcePoint to DestinationRect.
typedef struct DXGI_OUTDUPL_MOVE_RECT
{
    POINT SourcePoint;
    RECT DestinationRect;
} DXGI_OUTDUPL_MOVE_RECT;

static_assert(sizeof(DXGI_OUTDUPL_DESC) == 36 && sizeof(DXGI_OUTDUPL_FRAME_INFO) == 48 &&
              sizeof(DXGI_OUTDUPL_MOVE_RECT) == 24);

struct IDXGIOutputDuplication : IDXGIObject
{
    virtual void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) = 0;
    // DXGI_ERROR_WAIT_TIMEOUT when no frame came within the time-out (milliseconds);
    // DXGI_ERROR_INVALID_CALL while the previous frame is still held.
    virtual HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeoutInMilliseconds,
                                                       DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                                       IDXGIResource** desktopResource) = 0;
    // Of the held frame; DXGI_ERROR_MORE_DATA with the bytes required when the buffer is short.
    virtual HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT dirtyRectsBufferSize,
                                                         RECT* dirtyRectsBuffer,
                                                         UINT* dirtyRectsBufferSizeRequired) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT moveRectsBufferSize,
                                                        DXGI_OUTDUPL_MOVE_RECT* moveRectBuffer,
                                                        UINT* moveRectsBufferSizeRequired) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseFrame() = 0;

protected:
    ~IDXGIOutputDuplication() = default;
};

struct IDXGIOutput1 : IDXGIOutput
{
    // On a Direct3D device of the output's adapter; one duplication of an output at a time.
    virtual HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device,
                                                      IDXGIOutputDuplication** duplication) = 0;

protected:
    ~IDXGIOutput1() = default;
};

// A surface with an NT handle that others open it by: a texture made with
// D3D11_RESOURCE_MISC_SHARED_NTHANDLE.
struct IDXGIResource1 : IDXGIResource
{
    // The name (none: an unnamed handle) joins the machine's namespace of named objects while
    // the handle is open; opening it later checks the opener's user against the descriptor of
    // `attributes` (none: the creator's user and LocalSystem). A name taken answers
    // DXGI_ERROR_NAME_ALREADY_EXISTS.
    virtual HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES* attributes,
                                                         DWORD access, LPCWSTR name,
                                                         HANDLE* handle) = 0;

protected:
    ~IDXGIResource1() = default;
};

struct IDXGIFactory2 : IDXGIFactory1
{
protected:
    ~IDXGIFactory2() = default;
};

COMPAT_INTERFACE_ID(IDXGIResource1, 0x30961379, 0x4609, 0x4a41, 0x99, 0x8e, 0x54, 0xfe, 0x56,
                    0x7e, 0xe0, 0xc1);
COMPAT_INTERFACE_ID(IDXGIFactory2, 0x50c83a1c, 0xe072, 0x4c48, 0x87, 0xb0, 0x36, 0x30, 0xfa,
                    0x36, 0xa6, 0xd0);
COMPAT_INTERFACE_ID(IDXGIOutputDuplication, 0x191cfac3, 0xa341, 0x470d, 0xb2, 0x6e, 0xa8, 0x64,
                    0xf4, 0x28, 0x31, 0x9c);
COMPAT_INTERFACE_ID(IDXGIOutput1, 0x00cddea8, 0x939b, 0x4b83, 0xa3, 0x40, 0xa6, 0x85, 0x22, 0x66,
                    0x66, 0xcc);
