#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "base/Region.h"
#include "core/ChangeDetector.h"
#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"
#include "windows/CursorCapture.h"
#include "windows/CursorOverlay.h"
#include "windows/FrameFit.h"
#include "windows/FrameIntake.h"
#include "windows/PointerComposite.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Vonari {

class Clock;
class SharedCaptureTarget;

// The capture plug-in of the Windows screen. Each capture turn the frame intake pumps its
// source once; the output is composed from that frame (the real pointer blended in when the
// server draws it into frames, fitted to a forced output size), its damage is worked out from
// the source's own dirty information when that can be trusted, else by comparing with the
// frame last handed out, and copyFrame hands it out with the virtual cursor painted in when
// that mode draws into frames.
// Called under the frame pump's capture lock only, from the capture thread or the main thread;
// it has no thread or lock of its own.
class WinCapture final : public SysCapture
{
public:
    // Sources come from the capture source choice with these settings, following target, which
    // outlives the plug-in; the capture's own waits and pacing run on clock.
    WinCapture(const CaptureSettings& settings, const SharedCaptureTarget& target, Clock& clock);
    WinCapture(const CaptureSettings& settings, FrameIntake::SourceChooser chooser, Clock& clock);
    WinCapture(const WinCapture&) = delete;
    WinCapture& operator=(const WinCapture&) = delete;
    ~WinCapture() override;

    bool start() override;
    void stop() override;
    CaptureSize size() const override;
    bool copyRect(const Rect& rect, Image& image) override;
    bool copyFrame(Image& image) override;
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override;
    Region grab() override;
    bool cursorShape(Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                     int32_t& hotY) override;
    bool cursorChanged() override;
    void cursorPos(int32_t& x, int32_t& y) const override;
    uint64_t cursorSerial() const override;
    CaptureSize nativeSize() const override;
    bool setResize(int32_t width, int32_t height) override;
    bool displayChanged() override;

private:
    // Pumps the source and makes output the frame as transmitted.
    void compose();
    // When the intake saw the frame size change: the next grab answers the whole output.
    void adoptSizeChange();
    // Brings previous to output: the pending rectangles, or all of it.
    void refreshPrevious();
    // previous becomes output, which is all damaged.
    Region wholeOutput();
    // The damage of a composed output whose size previous shares.
    Region damageOf(bool newFrame, bool synced);
    // The pointer in output pixels, placed through the fit the frame's pixels take; -1, -1 when
    // it is off the captured display.
    std::array<int32_t, 2> overlayPosition() const;
    // The virtual cursor is painted into the frames handed out.
    bool overlayInFrames() const { return virtualCursor && !cursorPipeline; }
    bool pointerInFrames() const { return !hideCursorInCapture && !virtualCursor; }

    const bool hideCursorInCapture;
    const bool virtualCursor;
    const bool cursorPipeline;
    const bool hardwareDirtyRects;

    CursorCapture cursor;
    FrameIntake intake;
    PointerComposite composite;
    CursorOverlay overlay;
    FrameFit fit;
    ChangeDetector detector;

    // The frame as transmitted: a view of the intake's frame, of the pointer composite or of
    // the source's ready-made image, or a buffer of its own holding the fitted frame.
    Image output;
    // The frame copyFrame last handed out, brought up to date lazily at the next grab.
    std::optional<Image> previous;
    Region pendingDamage;
    bool previousNeedsFullCopy = true;
    // grab composed output and copyFrame has not used it yet.
    bool composedPending = false;
    // copyFrame handed a frame out since the last grab.
    bool delivered = false;
    // The last grab found output equal to the frame last handed out.
    bool unchangedSinceDelivery = false;
    uint64_t lastFrameCount = 0;
};

} // namespace Vonari
