#pragma once

// A capture session of a frame pool.

#include "RuntimeObject.h"

namespace compat {

class FramePool;

class CaptureSession final
    : public RuntimeObject<ComObject<rt::IGraphicsCaptureSession, IInspectable, IUnknown>>
{
public:
    // Takes a reference on the pool.
    explicit CaptureSession(FramePool& pool);

    // Also the setters the machine offers and IClosable.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE StartCapture() override;

    void close();

private:
    void released() override;

    FramePool& pool_;
    bool closed_ = false;
};

} // namespace compat
