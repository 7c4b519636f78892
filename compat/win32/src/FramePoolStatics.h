/*
 * Declares the factory object that makes a frame pool from a device, a pixel format, a buffer
 * count and a size.
 */
#pragma once

// The frame pool's statics: free-threaded pools on a runtime device.

#include "RuntimeObject.h"

namespace compat {

class FramePoolStatics final
    : public RuntimeObject<
          ComObject<rt::IDirect3D11CaptureFramePoolStatics2, IInspectable, IUnknown>>
{
public:
    HRESULT STDMETHODCALLTYPE CreateFreeThreaded(rt::IDirect3DDevice* device,
                                                 rt::DirectXPixelFormat pixelFormat,
                                                 INT32 numberOfBuffers, rt::SizeInt32 size,
                                                 rt::IDirect3D11CaptureFramePool** result) override;

private:
    // The class adds no references or other state, so there is nothing to give back.
    void released() override {}
};

} // namespace compat
