/*
 * Gives the compiler the binary shape of the capture interfaces, so that calls reach the right
 * vtable slots, and ties each type to its id. In use, the interop factory makes an item of a
 * window or monitor, and d3d11.dll's bridge wraps the Direct3D device. A frame pool is created on
 * that device and makes a session for the item; once the session starts, frames are taken from the
 * pool and their surfaces unwrapped into textures. Later abilities sit in numbered interfaces,
 * reached by QueryInterface, which fails where Windows lacks them. Interface pointers handed out
 * carry a reference that the caller must release.
 */
#pragma once

// The Windows Runtime interfaces of screen capture that the server calls, declared here because
// neither the headers the server is built with nor every Windows SDK carry them: the published
// interface ids and the methods in their published order. A method the server never calls
// keeps its slot with a pointer-sized stand-in argument. The namespace is ours, so that these
// never meet the SDK's own declarations.

#include <d3d11.h>
#include <dxgi.h>
#include <inspectable.h>
#include <windows.h>

#include <cstdint>

namespace Vonari::WinRt {

// Passed by value to the pool's methods, so the order and width of the fields are part of the
// call: eight bytes, width first.
struct SizeInt32
{
    INT32 Width;
    INT32 Height;
};

// A corner and an extent, unlike Win32's RECT with its right and bottom edges: X 10 with Width 20
// covers columns 10 to 29, which as a RECT is left 10, right 30.
struct RectInt32
{
    INT32 X;
    INT32 Y;
    INT32 Width;
    INT32 Height;
};

// Handed out by an add_ method; the same object's remove_ method needs it back to drop that
// handler.
struct EventRegistrationToken
{
    INT64 value;
};

struct TimeSpan
{
    // In units of 100 nanoseconds: 10,000,000 is one second, and a value times 100 gives
    // nanoseconds.
    INT64 Duration;
};

enum DirectXPixelFormat : INT32
{
    // The same number as DXGI_FORMAT_B8G8R8A8_UNORM, so the pool's textures have that format on
    // the Direct3D side.
    DirectXPixelFormat_B8G8R8A8UIntNormalized = 87,
};

// The fixed 32-bit type matters because values are also written through a pointer: the getter
// stores four bytes.
enum GraphicsCaptureDirtyRegionMode : INT32
{
    GraphicsCaptureDirtyRegionMode_ReportOnly = 0,
    GraphicsCaptureDirtyRegionMode_ReportAndRender = 1,
};

// Windows.Foundation.IClosable
struct IClosable : public IInspectable
{
    // Pools, sessions and frames answer this interface too. Close ends their work at once, while
    // Release only drops one reference; closing a frame gives its buffer back to the pool.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice
struct IDirect3DDevice : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE Trim() = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DSurface
struct IDirect3DSurface : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Description(void* value) = 0;
};

// The interop interface of a runtime Direct3D object: the DXGI or Direct3D object it wraps.
struct IDirect3DDxgiInterfaceAccess : public IUnknown
{
    // With IUnknown as the base this is slot 3, after QueryInterface, AddRef and Release.
    // IInspectable adds three more methods, so that base would move it to slot 6 and calls would
    // land on the wrong function.
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) = 0;
};

// Windows.Foundation.Collections.IVectorView<Windows.Graphics.RectInt32>
struct IVectorViewRectInt32 : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, RectInt32* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(RectInt32 value, UINT32* index, boolean* found) = 0;
    // Copies at most capacity items from startIndex on and reports the number in actual: with 5
    // items, startIndex 3 and capacity 4, actual becomes 2.
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 startIndex, UINT32 capacity,
                                              RectInt32* items, UINT32* actual) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureItem
struct IGraphicsCaptureItem : public IInspectable
{
    // The caller owns the returned string and frees it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;
    // IUnknown spares declaring the delegate type, but the compiler then can't check the argument:
    // the object must still be the typed event handler that the runtime expects for this event.
    virtual HRESULT STDMETHODCALLTYPE add_Closed(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;
};

// Makes capture items of windows and monitors.
struct IGraphicsCaptureItemInterop : public IUnknown
{
    // The iid names the interface wanted on the new item, normally that of IGraphicsCaptureItem,
    // and must match the type of the pointer that item fills.
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID iid,
                                                       void** item) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession
struct IGraphicsCaptureSession : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession2: the pointer in the frames.
struct IGraphicsCaptureSession2 : public IInspectable
{
    // The lower-case boolean is one byte, not the four of BOOL; a BOOL passed by address would
    // have just its first byte written.
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession3: the border around what is captured.
struct IGraphicsCaptureSession3 : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession4: the compositor's dirty regions.
struct IGraphicsCaptureSession4 : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_DirtyRegionMode(
        GraphicsCaptureDirtyRegionMode* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DirtyRegionMode(GraphicsCaptureDirtyRegionMode value) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSessionStatics
struct IGraphicsCaptureSessionStatics : public IInspectable
{
    // Answered by the class's activation factory rather than by a session, so support can be asked
    // about before anything is created.
    virtual HRESULT STDMETHODCALLTYPE IsSupported(boolean* result) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFrame
struct IDirect3D11CaptureFrame : public IInspectable
{
    // The surface is one of the pool's buffers. Its pixels must be copied or used up before the
    // frame is closed, as the pool may then draw a later frame into it.
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;
    // The size of the captured content at this frame, which can differ from the pool's buffers
    // after a resize. A difference is the sign to call Recreate with the new size.
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFrame2
struct IDirect3D11CaptureFrame2 : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_DirtyRegions(IVectorViewRectInt32** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DirtyRegionMode(
        GraphicsCaptureDirtyRegionMode* value) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFramePool
struct IDirect3D11CaptureFramePool : public IInspectable
{
    // Replaces the buffers for a new size, format or count while the pool and its session stay in
    // use.
    virtual HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device,
                                               DirectXPixelFormat pixelFormat,
                                               INT32 numberOfBuffers, SizeInt32 size) = 0;
    // Succeeds with a null result when no frame is waiting, so the pointer must be tested as well
    // as the HRESULT. Frames still held use up numberOfBuffers, and new ones stop coming once all
    // are taken.
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** result) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFramePoolStatics2
struct IDirect3D11CaptureFramePoolStatics2 : public IInspectable
{
    // A pool made this way needs no dispatcher queue on the creating thread and raises
    // FrameArrived on a worker thread of its own, so the handler must guard what it shares with
    // other threads.
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IDirect3DDevice* device,
                                                         DirectXPixelFormat pixelFormat,
                                                         INT32 numberOfBuffers, SizeInt32 size,
                                                         IDirect3D11CaptureFramePool** result) = 0;
};

// d3d11.dll's bridge from a DXGI device to the runtime's Direct3D device (an IInspectable that
// answers IDirect3DDevice).
using CreateDirect3D11DeviceFromDXGIDeviceFunction = HRESULT(WINAPI*)(IDXGIDevice* dxgiDevice,
                                                                      IInspectable** device);

} // namespace Vonari::WinRt

// The interface ids, where __uuidof reads them: the stand-ins' table here, mingw-w64's on Windows.
#if defined(COMPAT_INTERFACE_ID)
#define VONARI_WINRT_IID(Interface, ...) COMPAT_INTERFACE_ID(Interface, __VA_ARGS__)
#else
// Expands to a template specialisation, so it has to stand at global scope, with full type names,
// and ahead of the first __uuidof of that type.
#define VONARI_WINRT_IID(Interface, ...) __CRT_UUID_DECL(Interface, __VA_ARGS__)
#endif

VONARI_WINRT_IID(Vonari::WinRt::IClosable, 0x30d5a829, 0x7fa4, 0x4026, 0x83, 0xbb, 0xd7, 0x5b,
                 0xae, 0x4e, 0xa9, 0x9e);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3DDevice, 0xa37624ab, 0x8d5f, 0x4650, 0x9d, 0x3e, 0x9e,
                 0xae, 0x3d, 0x9b, 0xc6, 0x70);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3DSurface, 0x0bf4a146, 0x13c1, 0x4694, 0xbe, 0xe3, 0x7a,
                 0xbf, 0x15, 0xea, 0xf5, 0x86);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3DDxgiInterfaceAccess, 0xa9b3d012, 0x3df2, 0x4ee3, 0xb8,
                 0xd1, 0x86, 0x95, 0xf4, 0x57, 0xd3, 0xc1);
// The id belongs to this element type alone: the runtime derives it from the generic interface and
// its argument, so a view of another type needs another id.
VONARI_WINRT_IID(Vonari::WinRt::IVectorViewRectInt32, 0x4f5e243f, 0x3812, 0x5200, 0xb7, 0x0c, 0x30,
                 0xdc, 0xfc, 0x61, 0x71, 0x7b);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureItem, 0x79c3f95b, 0x31f7, 0x4ec2, 0xa4, 0x64, 0x63,
                 0x2e, 0xf5, 0xd3, 0x07, 0x60);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureItemInterop, 0x3628e81b, 0x3cac, 0x4c60, 0xb7,
                 0xf4, 0x23, 0xce, 0x0e, 0x0c, 0x33, 0x56);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureSession, 0x814e42a9, 0xf70f, 0x4ad7, 0x93, 0x9b,
                 0xfd, 0xdc, 0xc6, 0xeb, 0x88, 0x0d);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureSession2, 0x2c39ae40, 0x7d2e, 0x5044, 0x80, 0x4e,
                 0x8b, 0x67, 0x99, 0xd4, 0xcf, 0x9e);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureSession3, 0xf2cdd966, 0x22ae, 0x5ea1, 0x95, 0x96,
                 0x3a, 0x28, 0x93, 0x44, 0xc3, 0xbe);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureSession4, 0xae99813c, 0xc257, 0x5759, 0x8e, 0xd0,
                 0x66, 0x8c, 0x9b, 0x55, 0x7e, 0xd4);
VONARI_WINRT_IID(Vonari::WinRt::IGraphicsCaptureSessionStatics, 0x2224a540, 0x5974, 0x49aa, 0xb2,
                 0x32, 0x08, 0x82, 0x53, 0x6f, 0x4c, 0xb5);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3D11CaptureFrame, 0xfa50c623, 0x38da, 0x4b32, 0xac, 0xf3,
                 0xfa, 0x97, 0x34, 0xad, 0x80, 0x0e);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3D11CaptureFrame2, 0x37869cfa, 0x2b48, 0x5ebf, 0x9a, 0xfb,
                 0xdf, 0xfd, 0x80, 0x5d, 0xef, 0xdb);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3D11CaptureFramePool, 0x24eb6d22, 0x1975, 0x422e, 0x82,
                 0xe7, 0x78, 0x0d, 0xbd, 0x8d, 0xdf, 0x24);
VONARI_WINRT_IID(Vonari::WinRt::IDirect3D11CaptureFramePoolStatics2, 0x589b103f, 0x6bbc, 0x5df5,
                 0xa9, 0x91, 0x02, 0xe2, 0x8b, 0x3b, 0x66, 0xd5);

#undef VONARI_WINRT_IID
