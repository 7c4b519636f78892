#pragma once

#include "FrameChannel.h"

#include <d3d11.h>
#include <iddcx.h>
#include <windows.h>

namespace Vonari {

// The device's frame loop while the system has a swap-chain assigned to its monitor: it makes
// a Direct3D device on the render adapter, takes each new desktop frame from the swap-chain,
// reports its changed areas to the frame channel, publishes it into the ring and hands it back.
// It keeps a copy of the last frame, so that a subscriber that comes (or a ring made again)
// while the desktop stands still is given the desktop as it is.
//
// Threads: one worker at above-normal priority, made by start and joined by stop (and by the
// destructor). start and stop run on the system's threads and are serialised by the control
// lock; the worker shares only the channel, through the channel's own lock.
class FrameLoop
{
public:
    // The changed rectangles one frame may report before it counts as wholly changed.
    static constexpr UINT kMaxDirtyRects = 256;

    FrameLoop();
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Stops a loop that still runs, then starts one on this swap-chain, which the loop hands
    // back when it ends; a swap-chain whose start failed stays the system's.
    NTSTATUS start(IDDCX_SWAPCHAIN chain, LUID luid, HANDLE frameEvent, FrameChannel& frames);
    // Returns once the worker has ended and handed its swap-chain back.
    void stop();

private:
    static DWORD WINAPI threadBody(LPVOID self);
    void run();
    // A device on the render adapter within its attempts; false when stopped or out of them.
    bool createDevice(ID3D11Device*& device, IDXGIDevice*& dxgiDevice);
    void processFrame(const IDDCX_METADATA& frame, ID3D11Device* device,
                      ID3D11DeviceContext* context);
    // Reports the changed areas of a frame that changed something.
    void reportChanges(const IDDCX_METADATA& frame);
    void reportDirtyRects(UINT count);
    // Copies the surface into the last frame, made anew at another size; false without one.
    bool keepFrame(ID3D11Texture2D* surface, const D3D11_TEXTURE2D_DESC& desc,
                   const IDDCX_METADATA& frame, ID3D11Device* device,
                   ID3D11DeviceContext* context);
    // A subscriber that waits for a ring gets one with the last frame in it, also while the
    // desktop stands still and the swap-chain has no new frame to give.
    void offerLastFrame(ID3D11Device* device, ID3D11DeviceContext* context);
    void forgetLastFrame();
    void stopLocked();

    IDDCX_SWAPCHAIN swapChain = nullptr;
    LUID renderLuid{};
    HANDLE newFrame = nullptr;
    HANDLE thread = nullptr;
    HANDLE stopEvent = nullptr; // manual reset
    FrameChannel* channel = nullptr;
    RECT dirtyRects[kMaxDirtyRects] = {};
    // The desktop as the last frame left it, on the loop's device; only the worker touches it.
    ID3D11Texture2D* lastFrame = nullptr;
    UINT lastWidth = 0;
    UINT lastHeight = 0;
    uint32_t lastNumber = 0;
    uint64_t lastPresentTime = 0;
    // Over start and stop.
    SRWLOCK controlLock;
};

} // namespace Vonari
