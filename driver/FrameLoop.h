#pragma once

#include "FrameChannel.h"

#include <d3d11.h>
#include <iddcx.h>
#include <windows.h>

namespace Vonari {

// The device's frame loop while the system has a swap-chain assigned to its monitor: it makes
// a Direct3D device on the render adapter, takes each new desktop frame from the swap-chain,
// reports its changed areas to the frame channel, publishes it into the ring and hands it back.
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
    void reportDirtyRects(UINT count);
    void stopLocked();

    IDDCX_SWAPCHAIN swapChain = nullptr;
    LUID renderLuid{};
    HANDLE newFrame = nullptr;
    HANDLE thread = nullptr;
    HANDLE stopEvent = nullptr; // manual reset
    FrameChannel* channel = nullptr;
    RECT dirtyRects[kMaxDirtyRects] = {};
    // Over start and stop.
    SRWLOCK controlLock;
};

} // namespace Vonari
