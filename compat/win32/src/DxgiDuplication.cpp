/*
 * Serves one output duplication over a shared desktop image. AcquireNextFrame has the desktop fill
 * the texture and the frame record, the rectangle calls then copy lists out of that record, and
 * ReleaseFrame hands the frame back. The desktop itself tracks whether a frame is held, so the
 * rectangle calls ask it before they answer.
 */
#include "DxgiDuplication.h"

#include "DesktopResource.h"
#include "Failures.h"
#include "Texture2D.h"

#include <cstring>

namespace compat {

// The object holds the texture's reference until released() gives it back, and shares the desktop,
// which therefore outlives its display's removal.
DxgiDuplication::DxgiDuplication(std::shared_ptr<OutputDesktop> desktop, Texture2D* image)
    : desktop_(std::move(desktop)), image_(image)
{
}

void DxgiDuplication::GetDesc(DXGI_OUTDUPL_DESC* desc)
{
    // The method has no result to fail with, so a dead object leaves the record untouched.
    if (!alive() || desc == nullptr)
        return;
    *desc = {};
    desc->ModeDesc.Width = desktop_->width();
    desc->ModeDesc.Height = desktop_->height();
    desc->ModeDesc.RefreshRate = {60, 1};
    desc->ModeDesc.Format = desktop_->format();
    desc->Rotation = desktop_->rotation();
}

HRESULT DxgiDuplication::AcquireNextFrame(UINT timeoutInMilliseconds,
                                          DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                          IDXGIResource** desktopResource)
{
    if (!alive())
        return E_FAIL;
    if (frameInfo == nullptr || desktopResource == nullptr)
        return E_INVALIDARG;
    *desktopResource = nullptr;
    // Comes after the resource pointer is cleared, so an injected failure also leaves the caller
    // with null.
    if (const std::optional<HRESULT> injected =
            injectedResult("IDXGIOutputDuplication::AcquireNextFrame"))
        return *injected;
    // Fills frame_ as well as the texture; the dirty and move lists read later come from this
    // call.
    const HRESULT result = desktop_->acquire(timeoutInMilliseconds, *image_, frame_);
    if (FAILED(result))
        return result;
    *frameInfo = frame_.info;
    *desktopResource = new DesktopResource(*image_);
    return S_OK;
}

// Shared by both rectangle calls; the name passed in selects which call's injected result applies.
template <typename Record>
HRESULT DxgiDuplication::copyOut(const char* call, const std::vector<Record>& records,
                                 UINT bufferSize, Record* buffer, UINT* required)
{
    if (!alive())
        return E_FAIL;
    if (required == nullptr)
        return E_INVALIDARG;
    if (const std::optional<HRESULT> injected = injectedResult(call))
        return *injected;
    // The lists in frame_ remain after a release, so the desktop must confirm that a frame is
    // still held before they are given out.
    if (const HRESULT state = desktop_->heldFrameState(); FAILED(state))
        return state;
    // Set before the size is compared, so a short buffer still learns what it needs: three 16-byte
    // RECTs report 48, and a 32-byte buffer gets DXGI_ERROR_MORE_DATA.
    const UINT bytes = UINT(records.size() * sizeof(Record));
    *required = bytes;
    if (bufferSize < bytes)
        return DXGI_ERROR_MORE_DATA;
    // An empty list succeeds even with a null buffer.
    if (bytes > 0) {
        if (buffer == nullptr)
            return E_INVALIDARG;
        std::memcpy(buffer, records.data(), bytes);
    }
    return S_OK;
}

HRESULT DxgiDuplication::GetFrameDirtyRects(UINT dirtyRectsBufferSize, RECT* dirtyRectsBuffer,
                                            UINT* dirtyRectsBufferSizeRequired)
{
    return copyOut("IDXGIOutputDuplication::GetFrameDirtyRects", frame_.dirty,
                   dirtyRectsBufferSize, dirtyRectsBuffer, dirtyRectsBufferSizeRequired);
}

HRESULT DxgiDuplication::GetFrameMoveRects(UINT moveRectsBufferSize,
                                           DXGI_OUTDUPL_MOVE_RECT* moveRectBuffer,
                                           UINT* moveRectsBufferSizeRequired)
{
    return copyOut("IDXGIOutputDuplication::GetFrameMoveRects", frame_.moves,
                   moveRectsBufferSize, moveRectBuffer, moveRectsBufferSizeRequired);
}

HRESULT DxgiDuplication::ReleaseFrame()
{
    if (!alive())
        return E_FAIL;
    return desktop_->release();
}

// Gives back the texture and ends the duplication on the desktop, which other owners may go on
// using.
void DxgiDuplication::released()
{
    image_->Release();
    desktop_->endDuplication();
}

} // namespace compat
