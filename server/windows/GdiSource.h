#pragma once

#include "windows/ICaptureSource.h"
#include "windows/RestartPacing.h"

#include <windows.h>

#include <cstdint>

namespace Vonari {

class Clock;
class SharedCaptureTarget;

// The capture source of last resort: the captured display copied off the screen's DC into a
// 32-bit top-down DIB section with BitBlt, or with StretchBlt straight into a DIB of the size
// the capture core asks for. CPU pixels only, never damage. Its copies are paced by their own
// measured cost, and further apart while the screen is idle.
//
// A frame handed over as cpuStable may be kept as a view of the DIB: that DIB stays allocated
// and untouched, whatever the source does meanwhile (a failed copy, a display change, a new
// size), until the source's next frame has been taken or the source is destroyed.
class GdiSource final : public ICaptureSource
{
public:
    // Captures the display target names while it is attached, its copies and restarts paced on
    // clock.
    GdiSource(const SharedCaptureTarget& target, Clock& clock);
    ~GdiSource() override;

    GdiSource(const GdiSource&) = delete;
    GdiSource& operator=(const GdiSource&) = delete;

    // A started source starts anew. It says where it captures unless it restarts for a failure
    // already told.
    bool start() override;
    void stop() override;
    const char* name() const override { return "GDI"; }
    ID3D11Device* device() const override { return nullptr; }
    ID3D11DeviceContext* context() const override { return nullptr; }
    RECT rect() const override { return outputRect_; }
    void size(int32_t& width, int32_t& height) const override;
    bool displayChanged() override;
    // kNoFrame or kFrameTaken; every frame is a new image.
    int32_t grab(const FrameCallback& callback) override;
    void setTargetSize(int32_t width, int32_t height) override;
    void noteDamage(bool changed) override;

private:
    // A DIB of exactly that size selected into the memory DC; false for a size not above 0 or
    // when it cannot be made.
    bool ensureDib(int32_t width, int32_t height);
    // Selects the replaced bitmap back, then deletes the DIB unless a frame view may hold it.
    void releaseDib();
    // The DIB behind a frame just taken is the one a view may hold now; the one before is
    // deleted when the source has let go of it.
    void frameTaken(bool viewable);
    // Measures this copy and sets when the next may start.
    void pace(int64_t startNs, int64_t endNs);
    // Starts when a restart is due; false when it is not or the start failed.
    bool restartWhenDue();

    HDC screenDc_ = nullptr;
    HDC memoryDc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ replaced_ = nullptr;
    uint8_t* pixels_ = nullptr;
    int32_t dibWidth_ = 0;
    int32_t dibHeight_ = 0;
    // The DIB of the last cpuStable frame taken, perhaps no longer dib_.
    HBITMAP viewed_ = nullptr;

    const SharedCaptureTarget& target_;
    Clock& clock_;
    RECT outputRect_{};
    int32_t width_ = 0;
    int32_t height_ = 0;
    RECT lastDest_{};
    int32_t targetWidth_ = 0;
    int32_t targetHeight_ = 0;

    // Survive stop and start.
    int64_t nextCopyNs_;
    int64_t averageCostUs_ = 0;
    int32_t idleCount_ = 0;
    // A copy fails for as long as the secure desktop shows.
    RestartPacing restarts_;
};

} // namespace Vonari
