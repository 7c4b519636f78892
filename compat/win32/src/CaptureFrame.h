#pragma once

// A frame a pool handed out: its texture, content size and dirty regions.

#include "RuntimeObject.h"

#include <vector>

namespace compat {

class FramePool;
class Texture2D;

class CaptureFrame final
    : public RuntimeObject<ComObject<rt::IDirect3D11CaptureFrame, IInspectable, IUnknown>>
{
public:
    // Takes the texture's reference and one on the pool, whose buffer it holds until closed.
    CaptureFrame(FramePool& pool, Texture2D* texture, rt::SizeInt32 content,
                 std::vector<rt::RectInt32> dirty);

    // Also IDirect3D11CaptureFrame2 where the machine offers it, and IClosable.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE get_Surface(rt::IDirect3DSurface** value) override;
    HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(rt::TimeSpan* value) override;
    HRESULT STDMETHODCALLTYPE get_ContentSize(rt::SizeInt32* value) override;

    const std::vector<rt::RectInt32>& dirty() const { return dirty_; }
    bool closed() const { return texture_ == nullptr; }
    void close();

private:
    void released() override;

    FramePool& pool_;
    Texture2D* texture_;
    const rt::SizeInt32 content_;
    const std::vector<rt::RectInt32> dirty_;
};

} // namespace compat
