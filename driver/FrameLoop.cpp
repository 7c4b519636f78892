/*
 * Runs the thread that takes frames from one swap-chain and feeds them to the frame channel.
 * Starting it hands over the chain, the render adapter and the new-frame event; the thread binds a
 * D3D device to the chain, then acquires, processes and acknowledges buffers until a stop or an
 * error. It also keeps a copy of the latest picture, so a client that subscribes while the desktop
 * is still gets one. The control lock orders start and stop only: the thread reads the shared
 * fields without it, because they are set before it starts and cleared after it has ended.
 */
#include "FrameLoop.h"

#include "EventLog.h"
#include "SlimLockGuard.h"

#include <dxgi1_4.h>
#include <ntstatus.h>
#include <winerror.h>

#include <algorithm>
#include <utility>

namespace Vonari {

namespace {

// Five attempts, each followed by a 200 ms wait, give the adapter about a second to appear.
constexpr int kDeviceAttempts = 5;
constexpr DWORD kDeviceRetryMs = 200;
// Waking at this interval lets the loop notice a client that subscribes while no new frames come.
constexpr DWORD kFrameWaitMs = 250;
// Rectangles handed to the channel at a time, from the stack.
constexpr UINT kRectBatch = 32;

// Clears the pointer as it releases, so null or a repeated call does no harm.
template <typename Interface>
void release(Interface*& object)
{
    if (object != nullptr)
        std::exchange(object, nullptr)->Release();
}

} // namespace

FrameLoop::FrameLoop()
{
    InitializeSRWLock(&controlLock);
}

FrameLoop::~FrameLoop()
{
    stop();
}

NTSTATUS FrameLoop::start(IDDCX_SWAPCHAIN chain, LUID luid, HANDLE frameEvent,
                          FrameChannel& frames)
{
    SlimLockGuard guard(controlLock, SlimLockGuard::Mode::Exclusive);
    // A loop still running is ended first, so two threads never share these fields.
    stopLocked();
    swapChain = chain;
    renderLuid = luid;
    newFrame = frameEvent;
    channel = &frames;
    // Manual reset, because several waits read the stop signal and it must stay set after the
    // first has seen it.
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent != nullptr)
        thread = CreateThread(nullptr, 0, &FrameLoop::threadBody, this, 0, nullptr);
    if (thread != nullptr)
        return STATUS_SUCCESS;
    if (stopEvent != nullptr)
        CloseHandle(std::exchange(stopEvent, nullptr));
    // On failure the swap-chain is not deleted here; only a thread that has started does that.
    swapChain = nullptr;
    newFrame = nullptr;
    channel = nullptr;
    return STATUS_INSUFFICIENT_RESOURCES;
}

void FrameLoop::stop()
{
    SlimLockGuard guard(controlLock, SlimLockGuard::Mode::Exclusive);
    stopLocked();
}

void FrameLoop::stopLocked()
{
    if (thread == nullptr) {
        if (stopEvent != nullptr)
            CloseHandle(std::exchange(stopEvent, nullptr));
        return;
    }
    SetEvent(stopEvent);
    // Waits without limit, so a call from the loop's own thread would never return. A thread that
    // ended by itself after an error is also collected here.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(std::exchange(thread, nullptr));
    CloseHandle(std::exchange(stopEvent, nullptr));
    swapChain = nullptr;
    newFrame = nullptr;
    channel = nullptr;
}

DWORD WINAPI FrameLoop::threadBody(LPVOID self)
{
    auto* loop = static_cast<FrameLoop*>(self);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    const IDDCX_SWAPCHAIN chain = loop->swapChain;
    loop->run();
    logInfo("frame loop ended; handing the swap-chain back");
    // Happens however the run ended: deleting the object lets the system assign a new swap-chain
    // if the monitor still needs one.
    WdfObjectDelete(reinterpret_cast<WDFOBJECT>(chain));
    return 0;
}

bool FrameLoop::createDevice(ID3D11Device*& device, IDXGIDevice*& dxgiDevice)
{
    HRESULT result = S_OK;
    for (int attempt = 0; attempt < kDeviceAttempts; ++attempt) {
        IDXGIFactory4* factory = nullptr;
        IDXGIAdapter* adapter = nullptr;
        // Made anew for each attempt, since a factory does not see adapters that arrive after its
        // creation.
        result = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
        if (SUCCEEDED(result))
            result = factory->EnumAdapterByLuid(renderLuid, IID_PPV_ARGS(&adapter));
        // An explicit adapter requires the driver type UNKNOWN; naming a hardware type beside it
        // is an invalid argument.
        if (SUCCEEDED(result))
            result = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                       D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                       D3D11_SDK_VERSION, &device, nullptr, nullptr);
        if (SUCCEEDED(result))
            result = device->QueryInterface(IID_PPV_ARGS(&dxgiDevice));
        release(adapter);
        release(factory);
        if (SUCCEEDED(result))
            return true;
        // A device is left here only when the QueryInterface after its creation failed.
        release(device);
        // Waiting on the stop event instead of sleeping lets a stop end the retries at once,
        // without an error entry.
        if (WaitForSingleObject(stopEvent, kDeviceRetryMs) != WAIT_TIMEOUT)
            return false;
    }
    logError("no D3D device for the swap-chain; the monitor cannot be serviced and the OS will "
             "fail the device",
             result);
    return false;
}

void FrameLoop::run()
{
    ID3D11Device* device = nullptr;
    IDXGIDevice* dxgiDevice = nullptr;
    if (!createDevice(device, dxgiDevice))
        return;
    const IDARG_IN_SWAPCHAINSETDEVICE setDevice{dxgiDevice};
    const HRESULT set = IddCxSwapChainSetDevice(swapChain, &setDevice);
    if (FAILED(set)) {
        // Lost access means the system has withdrawn the swap-chain, an ordinary end that deserves
        // no error entry.
        if (set != DXGI_ERROR_ACCESS_LOST)
            logError("IddCxSwapChainSetDevice", set);
        release(dxgiDevice);
        release(device);
        return;
    }
    logInfo("frame loop running");
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);

    // The order gives WAIT_OBJECT_0 to a new frame, and the lower index wins when both are
    // signalled. The loop therefore tests the stop event by itself on each turn, so steady frames
    // cannot hold off a stop.
    const HANDLE waits[] = {newFrame, stopEvent};
    while (WaitForSingleObject(stopEvent, 0) == WAIT_TIMEOUT) {
        IDARG_OUT_RELEASEANDACQUIREBUFFER buffer{};
        // This also gives back the buffer acquired before, so its surface must not be used
        // afterwards; a picture needed longer has to be copied.
        const HRESULT acquired = IddCxSwapChainReleaseAndAcquireBuffer(swapChain, &buffer);
        if (acquired == E_PENDING) {
            offerLastFrame(device, context);
            const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kFrameWaitMs);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_TIMEOUT)
                continue;
            break;
        }
        if (FAILED(acquired)) {
            if (acquired != DXGI_ERROR_ACCESS_LOST)
                logError("swap-chain buffer acquire", acquired);
            break;
        }
        processFrame(buffer.MetaData, device, context);
        const HRESULT finished = IddCxSwapChainFinishedProcessingFrame(swapChain);
        if (FAILED(finished)) {
            if (finished != DXGI_ERROR_ACCESS_LOST)
                logError("swap-chain frame acknowledge", finished);
            break;
        }
    }

    // The ring and the kept frame were made with this device, so they go before it.
    channel->resetRing();
    forgetLastFrame();
    release(context);
    release(dxgiDevice);
    release(device);
}

void FrameLoop::processFrame(const IDDCX_METADATA& frame, ID3D11Device* device,
                             ID3D11DeviceContext* context)
{
    if (frame.DirtyRectCount == 0 && frame.MoveRegionCount == 0)
        return;
    // Without a subscriber the frame is only kept, for the next one to come.
    const bool subscribed = channel->hasSubscriber();
    // Areas are reported before publishing because the notice takes them along; if the frame is
    // not published, they count towards a later notice.
    if (subscribed)
        reportChanges(frame);
    if (frame.HwProtectedSurface) {
        // What was kept is older than what the desktop shows now.
        forgetLastFrame();
        if (subscribed)
            channel->publishProtected(frame.PresentationFrameNumber,
                                      frame.PresentDisplayQPCTime);
        return;
    }
    if (frame.pSurface == nullptr)
        return;
    ID3D11Texture2D* surface = nullptr;
    if (FAILED(frame.pSurface->QueryInterface(IID_PPV_ARGS(&surface))))
        return;
    D3D11_TEXTURE2D_DESC desc{};
    surface->GetDesc(&desc);
    // Kept even with a subscriber, so the picture is at hand if the ring is lost.
    const bool kept = keepFrame(surface, desc, frame, device, context);
    if (subscribed && channel->ensureRing(device, renderLuid, desc.Width, desc.Height))
        channel->publish(context, surface, frame.PresentationFrameNumber,
                         frame.PresentDisplayQPCTime);
    surface->Release();
    // A ring lost at this publish is made again with the frame at once.
    if (kept)
        offerLastFrame(device, context);
}

void FrameLoop::reportChanges(const IDDCX_METADATA& frame)
{
    // Move regions alone, or more rectangles than the buffer takes: wholly changed.
    if (frame.DirtyRectCount == 0 || frame.DirtyRectCount > kMaxDirtyRects) {
        channel->markFullFrame();
        return;
    }
    const IDARG_IN_GETDIRTYRECTS in{frame.DirtyRectCount, dirtyRects};
    IDARG_OUT_GETDIRTYRECTS out{};
    // Any doubt about the list falls back to the whole frame: too large an area costs only extra
    // work, a missing one would leave stale pixels.
    if (FAILED(IddCxSwapChainGetDirtyRects(swapChain, &in, &out))
        || out.DirtyRectOutCount > frame.DirtyRectCount)
        channel->markFullFrame();
    else
        reportDirtyRects(out.DirtyRectOutCount);
}

bool FrameLoop::keepFrame(ID3D11Texture2D* surface, const D3D11_TEXTURE2D_DESC& desc,
                          const IDDCX_METADATA& frame, ID3D11Device* device,
                          ID3D11DeviceContext* context)
{
    // The copy's texture is reused from frame to frame and replaced when the size changes, since
    // CopyResource needs equal dimensions.
    if (lastFrame == nullptr || lastWidth != desc.Width || lastHeight != desc.Height) {
        forgetLastFrame();
        D3D11_TEXTURE2D_DESC kept{};
        kept.Width = desc.Width;
        kept.Height = desc.Height;
        kept.MipLevels = 1;
        kept.ArraySize = 1;
        kept.Format = desc.Format;
        kept.SampleDesc.Count = 1;
        kept.Usage = D3D11_USAGE_DEFAULT;
        kept.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(device->CreateTexture2D(&kept, nullptr, &lastFrame)))
            return false;
        lastWidth = desc.Width;
        lastHeight = desc.Height;
    }
    context->CopyResource(lastFrame, surface);
    lastNumber = frame.PresentationFrameNumber;
    lastPresentTime = frame.PresentDisplayQPCTime;
    return true;
}

// Serves a subscriber that has no ring from the kept frame, under that frame's own number and
// time. While a ring exists it does nothing, so a frame is not repeated. A failed attempt is taken
// up again on a later turn, within the channel's retry limit.
void FrameLoop::offerLastFrame(ID3D11Device* device, ID3D11DeviceContext* context)
{
    if (lastFrame == nullptr || !channel->wantsRing())
        return;
    if (channel->ensureRing(device, renderLuid, lastWidth, lastHeight))
        channel->publish(context, lastFrame, lastNumber, lastPresentTime);
}

void FrameLoop::forgetLastFrame()
{
    release(lastFrame);
    lastWidth = 0;
    lastHeight = 0;
}

// Converts and passes on the rectangles in batches: 70 of them go as 32, 32 and 6, which keeps the
// stack buffer small.
void FrameLoop::reportDirtyRects(UINT count)
{
    FrameRect batch[kRectBatch];
    for (UINT first = 0; first < count; first += kRectBatch) {
        const UINT n = std::min(kRectBatch, count - first);
        for (UINT i = 0; i < n; ++i) {
            const RECT& r = dirtyRects[first + i];
            batch[i] = {int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
        }
        channel->addDirtyRects(std::span<const FrameRect>(batch, n));
    }
}

} // namespace Vonari
