/*
 * Captures one monitor through a capture item, a frame pool and a session, and hands each frame's
 * texture to a callback. start builds that chain step by step, and a failure after the support
 * check runs stop, which takes down whatever exists. grab restarts a stopped source when its
 * pacing allows, takes a frame and lets handOver check its size, reach its texture and gather its
 * dirty regions. displayChanged compares the display now chosen with the one last opened and
 * restarts on a difference. All of them share the one WgcState.
 */
#include "windows/WgcSource.h"

#include "base/Log.h"
#include "base/WideString.h"
#include "core/SharedCaptureTarget.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/ComRef.h"
#include "windows/HresultBits.h"
#include "windows/RestartPacing.h"
#include "windows/RuntimeApartment.h"
#include "windows/RuntimeFunctions.h"
#include "windows/WindowsBuild.h"

#include <dxgi.h>

#include <algorithm>
#include <vector>

namespace Vonari {

using WinRt::IClosable;
using WinRt::IDirect3D11CaptureFrame;
using WinRt::SizeInt32;

// The chain behind one capture, where the session needs the pool and the item, and the pool needs
// runtimeDevice. stop empties the references, while monitor, the rectangle and the sizes outlive
// it.
struct WgcState
{
    explicit WgcState(Clock& clock) : restarts(clock) {}

    // Held as long as the runtime objects below are; stop lets go of it last.
    std::unique_ptr<RuntimeApartment> apartment;
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ComRef<WinRt::IDirect3DDevice> runtimeDevice;
    ComRef<WinRt::IGraphicsCaptureItem> item;
    ComRef<WinRt::IDirect3D11CaptureFramePool> pool;
    ComRef<WinRt::IGraphicsCaptureSession> session;
    // With outputRect, the display last opened or tried, which displayChanged compares against.
    HMONITOR monitor = nullptr;
    RECT outputRect{};
    // What the pool was made or last re-made with.
    SizeInt32 poolSize{};
    // Of the last frame taken; at the start the item's.
    SizeInt32 contentSize{};
    // Set only after StartCapture succeeded; while it is false, grab must not touch the pool.
    bool started = false;
    // The session reports the compositor's dirty regions.
    bool dirtyRegions = false;
    // The regions of the frame being handed over. Grab::dirty points into this vector, so the
    // pointer holds only until the next frame refills it or stop clears it.
    std::vector<Rect> dirty;
    // Starts a grab retries while the source is stopped.
    RestartPacing restarts;
};

namespace {

// The last build before Windows.Graphics.Capture could capture a monitor this way.
constexpr uint32_t kLastBuildWithoutCapture = 18361;
// A frame keeps its buffer until it is closed; the second lets the compositor go on drawing
// meanwhile.
constexpr INT32 kPoolBuffers = 2;
constexpr WinRt::DirectXPixelFormat kPoolFormat = WinRt::DirectXPixelFormat_B8G8R8A8UIntNormalized;
// The DXGI name of kPoolFormat's layout, passed on with each grab; the two have to change
// together.
constexpr int32_t kWgcFrameFormat = DXGI_FORMAT_B8G8R8A8_UNORM;

const WCHAR* const kSessionClass = W("Windows.Graphics.Capture.GraphicsCaptureSession");
const WCHAR* const kItemClass = W("Windows.Graphics.Capture.GraphicsCaptureItem");
const WCHAR* const kPoolClass = W("Windows.Graphics.Capture.Direct3D11CaptureFramePool");

// The object's other interface with a reference of its own, or an empty reference where the object
// lacks it. Callers use the empty answer to find out what this Windows offers.
template <class Interface>
ComRef<Interface> queried(IUnknown& object)
{
    ComRef<Interface> answer;
    if (FAILED(object.QueryInterface(IID_PPV_ARGS(answer.put()))))
        answer.reset();
    return answer;
}

// Closes the runtime object before letting go of it, so that it gives back what it holds at
// once rather than when its last reference goes.
template <class Interface>
void closeAndRelease(ComRef<Interface>& object)
{
    if (!object)
        return;
    // An object without IClosable is simply released.
    if (const ComRef<IClosable> closable = queried<IClosable>(*object.get()))
        closable->Close();
    object.reset();
}

bool sameSize(const SizeInt32& a, const SizeInt32& b)
{
    return a.Width == b.Width && a.Height == b.Height;
}

} // namespace

WgcSource::WgcSource(const SharedCaptureTarget& target, Clock& clock)
    : target_(target), state_(std::make_unique<WgcState>(clock))
{
}

WgcSource::~WgcSource()
{
    // The members' own destructors would release the session and the pool without closing them.
    stop();
}

ID3D11Device* WgcSource::device() const
{
    return state_->device.get();
}

ID3D11DeviceContext* WgcSource::context() const
{
    return state_->context.get();
}

RECT WgcSource::rect() const
{
    return state_->outputRect;
}

// The size of the last frame that matched the pool, or the item's size before the first one. It
// stays readable after stop.
void WgcSource::size(int32_t& width, int32_t& height) const
{
    width = state_->contentSize.Width;
    height = state_->contentSize.Height;
}

// A running source returns true at once. Otherwise a half-built chain never outlives a failed
// call, so the next try begins from nothing.
bool WgcSource::start()
{
    WgcState& s = *state_;
    if (s.started)
        return true;
    if (!wgcSupported())
        return false;
    // Let go first, as the assignment below alone would make the new apartment while the old one
    // still stood.
    s.apartment.reset();
    s.apartment = std::make_unique<RuntimeApartment>();
    if (!s.apartment->usable()) {
        stop();
        return false;
    }
    // Picked afresh at each start, since the target may name another display by now.
    if (!pickCaptureOutput(target_.current(), s.outputRect, &s.monitor)) {
        s.restarts.report("no attached display found");
        stop();
        return false;
    }
    if (!openDevices() || !openCapture()) {
        stop();
        return false;
    }
    s.started = true;
    // Ends the run of failures, so that the same cause is told again if it comes back later.
    s.restarts.recovered();
    logOutput("capturing %dx%d at %ld,%ld through Windows.Graphics.Capture%s",
              s.contentSize.Width, s.contentSize.Height, long(s.outputRect.left),
              long(s.outputRect.top), s.dirtyRegions ? ", with damage from the compositor" : "");
    return true;
}

// Makes the Direct3D device, then wraps its DXGI side as the runtime's IDirect3DDevice, the form
// in which the frame pool accepts it.
bool WgcSource::openDevices()
{
    WgcState& s = *state_;
    // The null adapter stands for the default one, whichever display is captured.
    const HRESULT created = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                              D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                              D3D11_SDK_VERSION, s.device.put(), nullptr,
                                              s.context.put());
    if (FAILED(created) || !s.device || !s.context) {
        s.restarts.report("D3D11CreateDevice failed: 0x%08lx", hresultBits(created));
        return false;
    }
    const ComRef<IDXGIDevice> dxgi = queried<IDXGIDevice>(*s.device.get());
    if (!dxgi)
        return false;
    const auto present = direct3DDeviceBridge();
    ComRef<IInspectable> presented;
    if (present == nullptr || FAILED(present(dxgi.get(), presented.put())) || !presented) {
        s.restarts.report("could not present the D3D device to the Windows Runtime");
        return false;
    }
    s.runtimeDevice = queried<WinRt::IDirect3DDevice>(*presented.get());
    return bool(s.runtimeDevice);
}

// Needs monitor and runtimeDevice set already. The session is configured before StartCapture, so
// that its options hold from the first frame on.
bool WgcSource::openCapture()
{
    WgcState& s = *state_;
    const auto interop = activationFactory<WinRt::IGraphicsCaptureItemInterop>(kItemClass);
    if (!interop) {
        s.restarts.report("no GraphicsCaptureItem factory");
        return false;
    }
    if (const HRESULT made = interop->CreateForMonitor(s.monitor, IID_PPV_ARGS(s.item.put()));
        FAILED(made) || !s.item) {
        s.restarts.report("CreateForMonitor failed: 0x%08lx", hresultBits(made));
        return false;
    }
    SizeInt32 size{};
    if (FAILED(s.item->get_Size(&size)) || size.Width < 1 || size.Height < 1)
        return false;
    // Both sizes start as the item's, so the first frame is measured against what the pool was
    // really made with.
    s.poolSize = size;
    s.contentSize = size;
    const auto pools = activationFactory<WinRt::IDirect3D11CaptureFramePoolStatics2>(kPoolClass);
    if (!pools)
        return false;
    // A free-threaded pool needs no dispatcher queue on the creating thread, so grab can poll it
    // without a message loop.
    if (const HRESULT made = pools->CreateFreeThreaded(s.runtimeDevice.get(), kPoolFormat,
                                                       kPoolBuffers, size, s.pool.put());
        FAILED(made) || !s.pool) {
        s.restarts.report("CreateFreeThreaded failed: 0x%08lx", hresultBits(made));
        return false;
    }
    if (FAILED(s.pool->CreateCaptureSession(s.item.get(), s.session.put())) || !s.session)
        return false;
    configureSession();
    if (FAILED(s.session->StartCapture())) {
        s.restarts.report("StartCapture failed");
        return false;
    }
    return true;
}

// Capture works with or without these options, so the cursor and border results are ignored. The
// dirty-region result is kept, because collectDirtyRegions may read regions only where reporting
// was switched on.
void WgcSource::configureSession()
{
    WgcState& s = *state_;
    // Each setter came with a later Windows; where one is missing the default stays.
    if (const auto cursor = queried<WinRt::IGraphicsCaptureSession2>(*s.session.get()))
        cursor->put_IsCursorCaptureEnabled(false);
    if (const auto border = queried<WinRt::IGraphicsCaptureSession3>(*s.session.get()))
        border->put_IsBorderRequired(false);
    const auto dirtyMode = queried<WinRt::IGraphicsCaptureSession4>(*s.session.get());
    s.dirtyRegions = dirtyMode && SUCCEEDED(dirtyMode->put_DirtyRegionMode(
                                      WinRt::GraphicsCaptureDirtyRegionMode_ReportOnly));
}

// Takes the chain down from its far end: the session first, so that no more frames are produced,
// then the pool, then the devices they used, and the apartment after every runtime object. Empty
// references are skipped, so it also suits a source that never started.
void WgcSource::stop()
{
    WgcState& s = *state_;
    closeAndRelease(s.session);
    closeAndRelease(s.pool);
    s.item.reset();
    s.runtimeDevice.reset();
    s.context.reset();
    s.device.reset();
    s.dirty.clear();
    s.started = false;
    s.apartment.reset();
}

int32_t WgcSource::grab(const FrameCallback& callback)
{
    WgcState& s = *state_;
    // A start made on this thread may have been stopped on another since.
    RuntimeApartment::leaveOwedApartments();
    // A running source never consults the pacing, and a stopped one starts only when a retry is
    // due.
    if (!s.started && (!s.restarts.due() || !start()))
        return kNoFrame;
    ComRef<IDirect3D11CaptureFrame> frame;
    // An empty pool answers with success and a null frame, hence the second test.
    if (FAILED(s.pool->TryGetNextFrame(frame.put())) || !frame)
        return kNoFrame;
    const int32_t result = handOver(*frame.get(), callback);
    // Closed whatever handOver returned, but only after the callback is done with the texture. Its
    // buffer goes back to the pool here, and with two buffers a frame left open would soon stall
    // the capture.
    closeAndRelease(frame);
    return result;
}

// The Grab only borrows the texture and the dirty list, so the callback has to finish with both
// before it returns. The frame counts as taken only when the callback says so.
int32_t WgcSource::handOver(IDirect3D11CaptureFrame& frame, const FrameCallback& callback)
{
    WgcState& s = *state_;
    SizeInt32 content{};
    if (FAILED(frame.get_ContentSize(&content)) || content.Width < 1 || content.Height < 1)
        return kNoFrame;
    // With a pool of 1920x1080 and content of 2560x1440, the pool is re-made at 2560x1440 and the
    // next frame of that size passes. When that fails, poolSize keeps its old value and the next
    // frame tries again.
    if (!sameSize(content, s.poolSize)) {
        // The buffers have the old size; this frame is dropped while they are re-made.
        if (SUCCEEDED(s.pool->Recreate(s.runtimeDevice.get(), kPoolFormat, kPoolBuffers, content)))
            s.poolSize = content;
        return kNoFrame;
    }
    // Set before the regions are gathered, as collectDirtyRegions clips to it.
    s.contentSize = content;
    ComRef<WinRt::IDirect3DSurface> surface;
    if (FAILED(frame.get_Surface(surface.put())) || !surface)
        return kNoFrame;
    const auto access = queried<WinRt::IDirect3DDxgiInterfaceAccess>(*surface.get());
    ComRef<ID3D11Texture2D> texture;
    if (!access || FAILED(access->GetInterface(IID_PPV_ARGS(texture.put()))) || !texture)
        return kNoFrame;

    Grab grab;
    grab.texture = texture.get();
    grab.width = content.Width;
    grab.height = content.Height;
    grab.format = kWgcFrameFormat;
    grab.rotation = DXGI_MODE_ROTATION_IDENTITY;
    grab.newImage = true;
    grab.damageValid = collectDirtyRegions(frame);
    // Valid damage with an empty list is passed on as a wholly changed frame, not as an unchanged
    // one.
    grab.wholeFrame = grab.damageValid && s.dirty.empty();
    grab.dirty = s.dirty.empty() ? nullptr : s.dirty.data();
    grab.dirtyCount = s.dirty.size();
    return callback(grab) ? kFrameTaken : kNoFrame;
}

// Refills s.dirty for this frame. Each false return leaves the list empty, so a grab without valid
// damage carries no stale regions.
bool WgcSource::collectDirtyRegions(IDirect3D11CaptureFrame& frame)
{
    WgcState& s = *state_;
    s.dirty.clear();
    if (!s.dirtyRegions)
        return false;
    const auto reporting = queried<WinRt::IDirect3D11CaptureFrame2>(frame);
    ComRef<WinRt::IVectorViewRectInt32> regions;
    UINT32 count = 0;
    if (!reporting || FAILED(reporting->get_DirtyRegions(regions.put())) || !regions
        || FAILED(regions->get_Size(&count)))
        return false;
    const int32_t width = s.contentSize.Width;
    const int32_t height = s.contentSize.Height;
    for (UINT32 i = 0; i < count; ++i) {
        WinRt::RectInt32 region{};
        if (FAILED(regions->GetAt(i, &region))) {
            // A list read only in part would pass changes by unseen.
            s.dirty.clear();
            return false;
        }
        if (region.Width <= 0 || region.Height <= 0)
            continue;
        // In 64 bits: a region's far edge may lie beyond what 32 bits hold.
        const Rect clipped{std::max<int32_t>(region.Y, 0), std::max<int32_t>(region.X, 0),
                           int32_t(std::min<int64_t>(int64_t(region.Y) + region.Height, height)),
                           int32_t(std::min<int64_t>(int64_t(region.X) + region.Width, width))};
        // On a 1920x1080 frame, a region at X -10, Y 1070, 50 wide and 20 high becomes left 0, top
        // 1070, right 40, bottom 1080. A region wholly outside has no extent left and is dropped.
        if (clipped.top < clipped.bottom && clipped.left < clipped.right)
            s.dirty.push_back(clipped);
    }
    return true;
}

// When no display can be picked the answer is false, and the present capture is left as it is.
bool WgcSource::displayChanged()
{
    WgcState& s = *state_;
    RECT rect{};
    HMONITOR monitor = nullptr;
    if (!pickCaptureOutput(target_.current(), rect, &monitor))
        return false;
    // The rectangle is compared as well, since a display can change its resolution or place and
    // keep its handle.
    if (monitor == s.monitor && rect.left == s.outputRect.left && rect.top == s.outputRect.top
        && rect.right == s.outputRect.right && rect.bottom == s.outputRect.bottom)
        return false;
    logOutput("display changed: %ldx%ld at %ld,%ld", long(rect.right - rect.left),
              long(rect.bottom - rect.top), long(rect.left), long(rect.top));
    // Without this, start would find the source running and return at once, still on the old
    // display.
    stop();
    // Kept also when the start fails before it looks again, so that one change is one report.
    s.monitor = monitor;
    s.outputRect = rect;
    // The result is not needed: after a failure the source stays stopped and grab retries it.
    start();
    return true;
}

// Each check clears the way for the next: the activation calls must exist before a factory can be
// asked for, and the apartment must stand before IsSupported is called. The apartment is left on
// return.
bool probeWgcSupport()
{
    if (queryWindowsBuild() <= kLastBuildWithoutCapture)
        return false;
    const RuntimeFunctions& runtime = runtimeFunctions();
    if (runtime.getActivationFactory == nullptr || runtime.createStringReference == nullptr)
        return false;
    const RuntimeApartment apartment;
    if (!apartment.usable())
        return false;
    const auto statics = activationFactory<WinRt::IGraphicsCaptureSessionStatics>(kSessionClass);
    boolean supported = 0;
    return statics && SUCCEEDED(statics->IsSupported(&supported)) && supported != 0;
}

} // namespace Vonari
