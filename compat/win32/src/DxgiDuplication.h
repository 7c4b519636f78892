#pragma once

// A duplication of one output's desktop, on a device of the output's adapter. It holds the
// device through the texture the desktop image is handed out in.

#include "ComObject.h"
#include "OutputDesktop.h"

#include <dxgi1_2.h>

#include <memory>

namespace compat {

class Texture2D;

class DxgiDuplication final : public ComObject<IDXGIOutputDuplication, IDXGIObject, IUnknown>
{
public:
    // Takes the texture's reference; the desktop's duplication has begun.
    DxgiDuplication(std::shared_ptr<OutputDesktop> desktop, Texture2D* image);

    void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeoutInMilliseconds,
                                               DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                               IDXGIResource** desktopResource) override;
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT dirtyRectsBufferSize,
                                                 RECT* dirtyRectsBuffer,
                                                 UINT* dirtyRectsBufferSizeRequired) override;
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT moveRectsBufferSize,
                                                DXGI_OUTDUPL_MOVE_RECT* moveRectBuffer,
                                                UINT* moveRectsBufferSizeRequired) override;
    HRESULT STDMETHODCALLTYPE ReleaseFrame() override;

private:
    void released() override;
    // Hands the held frame's records out, as both rectangle calls do.
    template <typename Record>
    HRESULT copyOut(const char* call, const std::vector<Record>& records, UINT bufferSize,
                    Record* buffer, UINT* required);

    const std::shared_ptr<OutputDesktop> desktop_;
    Texture2D* const image_;
    OutputDesktop::Frame frame_;
};

} // namespace compat
