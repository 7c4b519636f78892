/*
 * Starts and stops capture on a frame pool for a session object, and hands out the session's
 * optional settings as separate tear-off objects. QueryInterface makes a tear-off when the caller
 * asks for a setter interface that the machine offers; a value written there stays in the tear-off
 * and is also noted for the tests. The session holds a reference on its pool from construction to
 * its own last release. Closing is final, whether asked for or caused by that release: a later
 * start is refused.
 */
#include "CaptureSession.h"

#include "CaptureMachine.h"
#include "FramePool.h"

#include <optional>

namespace compat {
namespace {

// One of the session's setter interfaces; the value set is noted for the tests.
template <class Setter, sim::CaptureSessionSetter kind, typename Value>
class SessionSetter : public RuntimeObject<TearOff<CaptureSession, Setter, IInspectable, IUnknown>>
{
public:
    explicit SessionSetter(CaptureSession& session)
        : RuntimeObject<TearOff<CaptureSession, Setter, IInspectable, IUnknown>>(session)
    {
    }

protected:
    HRESULT read(Value* value) const
    {
        // A refused call returns the check's code before value is dereferenced here.
        if (const std::optional<HRESULT> refused = this->refusal(value))
            return *refused;
        *value = current;
        return S_OK;
    }
    HRESULT write(Value value)
    {
        if (!this->alive())
            return E_FAIL;
        current = value;
        noteCaptureSessionSetting(kind, int(value));
        return S_OK;
    }

private:
    // Belongs to this tear-off, not to the session: each new setter object starts at the zero
    // value, whatever was written through another one.
    Value current{};
};

class CursorSetter final
    : public SessionSetter<rt::IGraphicsCaptureSession2, sim::CaptureSessionSetter::CursorCapture,
                           boolean>
{
public:
    using SessionSetter::SessionSetter;
    HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) override
    {
        return read(value);
    }
    HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) override
    {
        return write(value);
    }
};

class BorderSetter final
    : public SessionSetter<rt::IGraphicsCaptureSession3, sim::CaptureSessionSetter::Border,
                           boolean>
{
public:
    using SessionSetter::SessionSetter;
    HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) override { return read(value); }
    HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) override { return write(value); }
};

class DirtyModeSetter final
    : public SessionSetter<rt::IGraphicsCaptureSession4,
                           sim::CaptureSessionSetter::DirtyRegionMode,
                           rt::GraphicsCaptureDirtyRegionMode>
{
public:
    using SessionSetter::SessionSetter;
    HRESULT STDMETHODCALLTYPE get_DirtyRegionMode(rt::GraphicsCaptureDirtyRegionMode* value) override
    {
        return read(value);
    }
    HRESULT STDMETHODCALLTYPE put_DirtyRegionMode(rt::GraphicsCaptureDirtyRegionMode value) override
    {
        return write(value);
    }
};

} // namespace

CaptureSession::CaptureSession(FramePool& pool) : pool_(pool)
{
    pool_.AddRef();
}

HRESULT CaptureSession::QueryInterface(REFIID riid, void** object)
{
    if (!alive() || object == nullptr)
        return RuntimeObject::QueryInterface(riid, object);
    using Setter = sim::CaptureSessionSetter;
    // The new tear-off is handed over without an AddRef, so the caller's reference is the one it
    // is created with. A setter the machine does not offer falls through the chain and ends at the
    // base class's answer.
    if (riid == __uuidof(rt::IGraphicsCaptureSession2) && captureSessionSetterOffered(Setter::CursorCapture))
        *object = static_cast<rt::IGraphicsCaptureSession2*>(new CursorSetter(*this));
    else if (riid == __uuidof(rt::IGraphicsCaptureSession3) && captureSessionSetterOffered(Setter::Border))
        *object = static_cast<rt::IGraphicsCaptureSession3*>(new BorderSetter(*this));
    else if (riid == __uuidof(rt::IGraphicsCaptureSession4)
             && captureSessionSetterOffered(Setter::DirtyRegionMode))
        *object = static_cast<rt::IGraphicsCaptureSession4*>(new DirtyModeSetter(*this));
    else if (!closableAnswer(*this, riid, object))
        return RuntimeObject::QueryInterface(riid, object);
    return S_OK;
}

HRESULT CaptureSession::StartCapture()
{
    if (const std::optional<HRESULT> refused = refusalOf("IGraphicsCaptureSession::StartCapture"))
        return *refused;
    // Nothing sets closed_ back to false, so a session cannot be started again after a close.
    if (closed_)
        return RO_E_CLOSED;
    pool_.startCapture();
    return S_OK;
}

void CaptureSession::close()
{
    // The flag keeps an explicit close followed by the last release from stopping the pool twice.
    if (!closed_)
        pool_.stopCapture();
    closed_ = true;
}

void CaptureSession::released()
{
    // The stop must come before the release: pool_ is a plain reference, and the pool may be gone
    // once this session's count on it is dropped.
    close();
    pool_.Release();
}

} // namespace compat
