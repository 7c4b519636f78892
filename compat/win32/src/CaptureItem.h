#pragma once

// The capture item of one of the machine's monitors.

#include "CaptureMachine.h"
#include "RuntimeObject.h"

namespace compat {

class CaptureItem final
    : public RuntimeObject<ComObject<rt::IGraphicsCaptureItem, IInspectable, IUnknown>>
{
public:
    explicit CaptureItem(CaptureDisplay display) : display_(std::move(display)) {}

    HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override;
    HRESULT STDMETHODCALLTYPE get_Size(rt::SizeInt32* value) override;
    HRESULT STDMETHODCALLTYPE add_Closed(IUnknown* handler,
                                         rt::EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_Closed(rt::EventRegistrationToken token) override;

    const CaptureDisplay& display() const { return display_; }

private:
    void released() override {}

    const CaptureDisplay display_;
};

} // namespace compat
