#pragma once

// The capture session's statics: whether the machine can capture.

#include "RuntimeObject.h"

namespace compat {

class CaptureSessionStatics final
    : public RuntimeObject<ComObject<rt::IGraphicsCaptureSessionStatics, IInspectable, IUnknown>>
{
public:
    HRESULT STDMETHODCALLTYPE IsSupported(boolean* result) override;

private:
    void released() override {}
};

} // namespace compat
