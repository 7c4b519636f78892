#pragma once

#include "base/Rect.h"
#include "windows/ComRef.h"
#include "windows/ICaptureSource.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vonari {

class Clock;

class SharedCaptureTarget;

// The desktop of one display through Desktop Duplication, on a Direct3D device of its own made
// on the display's adapter. Frames go to the callback as the duplication's texture with its
// damage turned into the desktop's orientation; a duplication that fails to acquire is made
// anew, at most once a second.
class DdaSource final : public ICaptureSource
{
public:
    // Without hardware dirty rectangles frames carry no damage, and the plug-in compares pixels.
    // Duplicates the output of the display target names, or the primary's when it is gone. Its
    // re-creations are paced on clock.
    DdaSource(bool hardwareDirtyRects, const SharedCaptureTarget& target, Clock& clock);
    ~DdaSource() override;

    DdaSource(const DdaSource&) = delete;
    DdaSource& operator=(const DdaSource&) = delete;

    bool start() override;
    void stop() override;
    const char* name() const override { return "Desktop Duplication"; }
    ID3D11Device* device() const override { return device_.get(); }
    ID3D11DeviceContext* context() const override { return context_.get(); }
    RECT rect() const override { return outputRect_; }
    void size(int32_t& width, int32_t& height) const override;
    bool displayChanged() override { return false; }
    int32_t grab(const FrameCallback& callback) override;
    void setTargetSize(int32_t, int32_t) override {}
    void noteDamage(bool) override {}

private:
    // What a start that failed leaves behind is released.
    void cleanUp();
    // Stops and starts again when the last re-creation is a second old.
    bool recreate();
    // The acquired frame to the callback.
    int32_t handOver(const FrameCallback& callback, const DXGI_OUTDUPL_FRAME_INFO& frame,
                     IDXGIResource& resource);
    void collectDamage(const DXGI_OUTDUPL_FRAME_INFO& frame);
    // One kind of rectangle into metadata_ from `offset` on, the buffer grown once when it is
    // too short; the bytes written, nothing on failure.
    template <typename Record, typename Read>
    std::optional<UINT> readRecords(std::size_t offset, Read read);
    void addTurned(const RECT& stored);
    void clearDamage();

    const bool hardwareDirtyRects_;
    const SharedCaptureTarget& target_;
    Clock& clock_;
    ComRef<ID3D11Device> device_;
    ComRef<ID3D11DeviceContext> context_;
    ComRef<IDXGIOutputDuplication> duplication_;
    RECT outputRect_{};
    int32_t rotation_ = DXGI_MODE_ROTATION_IDENTITY;
    // In the desktop's orientation.
    int32_t width_ = 0;
    int32_t height_ = 0;
    int64_t nextRestartNs_;
    std::vector<uint8_t> metadata_;
    std::vector<Rect> dirty_;
    bool damageValid_ = false;
    bool wholeFrame_ = false;
    bool unchanged_ = false;
};

} // namespace Vonari
