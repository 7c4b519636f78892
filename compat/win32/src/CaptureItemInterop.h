#pragma once

// The capture item's interop factory: items of the machine's monitors.

#include "RuntimeObject.h"

namespace compat {

class CaptureItemInterop final : public ComObject<rt::IGraphicsCaptureItemInterop, IUnknown>
{
public:
    HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** item) override;
    HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID iid,
                                               void** item) override;

private:
    void released() override {}
};

} // namespace compat
