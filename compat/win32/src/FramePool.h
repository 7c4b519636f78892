#pragma once

// A frame pool of the runtime's screen capture.

#include "CaptureMachine.h"
#include "RuntimeObject.h"

#include <cstdint>

namespace compat {

class CaptureItem;
class RuntimeDevice;
class Texture2D;

// Hands out frames of its session's item once the session has started.
class FramePool final
    : public RuntimeObject<ComObject<rt::IDirect3D11CaptureFramePool, IInspectable, IUnknown>>
{
public:
    // Takes a reference on the device.
    FramePool(RuntimeDevice& device, INT32 buffers, rt::SizeInt32 size);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Recreate(rt::IDirect3DDevice* device,
                                       rt::DirectXPixelFormat pixelFormat, INT32 numberOfBuffers,
                                       rt::SizeInt32 size) override;
    HRESULT STDMETHODCALLTYPE TryGetNextFrame(rt::IDirect3D11CaptureFrame** result) override;
    HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown* handler,
                                               rt::EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameArrived(rt::EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CreateCaptureSession(rt::IGraphicsCaptureItem* item,
                                                   rt::IGraphicsCaptureSession** result) override;

    // The session's and the frames' side.
    void startCapture() { started_ = true; }
    void stopCapture() { started_ = false; }
    void frameDone();
    void close();

    // Valid arguments of CreateFreeThreaded and Recreate; the device as the machine's.
    static RuntimeDevice* poolDevice(rt::IDirect3DDevice* device, rt::DirectXPixelFormat format,
                                     INT32 buffers, rt::SizeInt32 size);

private:
    void released() override { close(); }
    // The frame's texture of the pool's size, the desktop's pixels in it; null when refused.
    Texture2D* frameTexture(const CaptureDisplay& display) const;

    RuntimeDevice* device_;
    CaptureItem* item_ = nullptr;
    INT32 buffers_;
    rt::SizeInt32 size_;
    int openFrames_ = 0;
    uint64_t seenPresents_ = 0;
    bool firstFrame_ = true;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace compat
