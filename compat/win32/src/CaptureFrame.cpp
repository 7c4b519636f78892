#include "CaptureFrame.h"

#include "CaptureMachine.h"
#include "CaptureSurface.h"
#include "DirtyRegionView.h"
#include "FramePool.h"
#include "Texture2D.h"

#include <optional>
#include <utility>

namespace compat {
namespace {

class FrameDirtyRegions final
    : public RuntimeObject<TearOff<CaptureFrame, rt::IDirect3D11CaptureFrame2, IInspectable,
                                   IUnknown>>
{
public:
    explicit FrameDirtyRegions(CaptureFrame& frame)
        : RuntimeObject<TearOff<CaptureFrame, rt::IDirect3D11CaptureFrame2, IInspectable,
                                IUnknown>>(frame)
    {
    }

    HRESULT STDMETHODCALLTYPE get_DirtyRegions(rt::IVectorViewRectInt32** value) override
    {
        if (const std::optional<HRESULT> refused = refusal(value))
            return *refused;
        if (owner().closed())
            return RO_E_CLOSED;
        *value = new DirtyRegionView(owner().dirty());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DirtyRegionMode(rt::GraphicsCaptureDirtyRegionMode* value) override
    {
        if (const std::optional<HRESULT> refused = refusal(value))
            return *refused;
        *value = rt::GraphicsCaptureDirtyRegionMode_ReportOnly;
        return S_OK;
    }
};

} // namespace

CaptureFrame::CaptureFrame(FramePool& pool, Texture2D* texture, rt::SizeInt32 content,
                           std::vector<rt::RectInt32> dirty)
    : pool_(pool), texture_(texture), content_(content), dirty_(std::move(dirty))
{
    pool_.AddRef();
}

HRESULT CaptureFrame::QueryInterface(REFIID riid, void** object)
{
    if (alive() && object != nullptr && riid == __uuidof(rt::IDirect3D11CaptureFrame2)
        && frameDirtyRegionsOffered()) {
        *object = static_cast<rt::IDirect3D11CaptureFrame2*>(new FrameDirtyRegions(*this));
        return S_OK;
    }
    if (alive() && closableAnswer(*this, riid, object))
        return S_OK;
    return RuntimeObject::QueryInterface(riid, object);
}

HRESULT CaptureFrame::get_Surface(rt::IDirect3DSurface** value)
{
    if (const std::optional<HRESULT> refused = refusal(value))
        return *refused;
    if (closed())
        return RO_E_CLOSED;
    *value = new CaptureSurface(*texture_);
    return S_OK;
}

HRESULT CaptureFrame::get_SystemRelativeTime(rt::TimeSpan* value)
{
    if (const std::optional<HRESULT> refused = refusal(value))
        return *refused;
    return closed() ? RO_E_CLOSED : S_OK;
}

HRESULT CaptureFrame::get_ContentSize(rt::SizeInt32* value)
{
    if (const std::optional<HRESULT> refused = refusal(value))
        return *refused;
    if (closed())
        return RO_E_CLOSED;
    *value = content_;
    return S_OK;
}

void CaptureFrame::close()
{
    if (closed())
        return;
    std::exchange(texture_, nullptr)->Release();
    pool_.frameDone();
}

void CaptureFrame::released()
{
    close();
    pool_.Release();
}

} // namespace compat
