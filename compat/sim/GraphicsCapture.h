#pragma once

// The Windows Runtime's screen capture, as tests set it up and inspect it.
//
// What it models: combase.dll (in the system folder) with RoInitialize, RoUninitialize,
// WindowsCreateStringReference and RoGetActivationFactory, and d3d11.dll's
// CreateDirect3D11DeviceFromDXGIDevice. Apartments are counted per thread; activation needs one
// and knows three classes: "Windows.Graphics.Capture.GraphicsCaptureSession" (its statics'
// IsSupported), "Windows.Graphics.Capture.GraphicsCaptureItem" (the interop's CreateForMonitor,
// on the monitors of <sim/Displays.h>) and "Windows.Graphics.Capture.Direct3D11CaptureFramePool"
// (CreateFreeThreaded). A pool makes its frames' textures on the Direct3D device the runtime
// device wraps, in B8G8R8A8, of the pool's size, from the monitor's desktop image
// (<sim/Dxgi.h>, unturned displays): once its session has started it has a frame at first and
// after each present, or each frame a test scripts, while one of its buffers is free. A frame
// holds its buffer until it is closed or released. A session answers the setters of the
// pointer, the border and the dirty-region mode unless a test takes them away, and a frame its
// dirty regions (IDirect3D11CaptureFrame2) unless a test does. Objects count as the machine's
// COM objects (sim::liveComObjects).
//
// Can be made to fail (sim::failNext): RoInitialize, WindowsCreateStringReference,
// RoGetActivationFactory, CreateDirect3D11DeviceFromDXGIDevice,
// IGraphicsCaptureSessionStatics::IsSupported, IGraphicsCaptureItemInterop::CreateForMonitor,
// IGraphicsCaptureItem::get_Size, IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded,
// IDirect3D11CaptureFramePool::CreateCaptureSession, IGraphicsCaptureSession::StartCapture,
// IDirect3D11CaptureFramePool::TryGetNextFrame and IDirect3D11CaptureFramePool::Recreate.

#include <minwindef.h>

#include <string_view>
#include <vector>

namespace sim {

// A region as the runtime reports it: its corner and its extent.
struct CaptureRegion
{
    LONG x = 0;
    LONG y = 0;
    LONG width = 0;
    LONG height = 0;
};

// What the display's next captured frame reports instead of the desktop's size and no dirty
// region. A size of 0 keeps the desktop's.
struct CaptureFrameScript
{
    LONG width = 0;
    LONG height = 0;
    std::vector<CaptureRegion> dirty;
};

// Queued behind earlier scripts; throws std::invalid_argument for a device name no display has.
void scriptCaptureFrame(std::u16string_view deviceName, CaptureFrameScript script);

// IGraphicsCaptureSessionStatics::IsSupported answers this from now on (true after a reset).
void setCaptureSupported(bool supported);

// The session interfaces whose setters a test may take away.
enum class CaptureSessionSetter
{
    CursorCapture, // IGraphicsCaptureSession2
    Border,        // IGraphicsCaptureSession3
    DirtyRegionMode, // IGraphicsCaptureSession4
};
void removeCaptureSessionSetter(CaptureSessionSetter setter);
// Frames no longer answer IDirect3D11CaptureFrame2.
void removeFrameDirtyRegions();

// Calls of combase's four functions since the reset.
unsigned runtimeCalls();
// RoInitialize calls of this thread that succeeded and RoUninitialize has not taken back.
int runtimeApartments();
// Frames a pool handed out and nobody has closed or released.
unsigned captureFramesOpen();
// The values the sessions' setters were last given: -1 for none.
struct CaptureSessionSettings
{
    int cursorCapture = -1;
    int borderRequired = -1;
    int dirtyRegionMode = -1;
};
CaptureSessionSettings lastCaptureSessionSettings();
// Pools re-made with Recreate since the reset.
unsigned capturePoolsRecreated();

// Also ends this thread's apartments.
void resetGraphicsCapture();

} // namespace sim
