/*
 * Turns the frames of an intake into an output image and the region that changed in it. grab lets
 * compose fetch a frame and draw the pointer in or fit the frame to a forced size, then has
 * damageOf work out the change; copyFrame hands out that same output. Damage is measured against
 * previous, which is brought level with a delivered output only at the start of the next grab,
 * from pendingDamage or by a full copy. A size change drops previous, so the next output counts as
 * wholly changed.
 */
#include "windows/WinCapture.h"

#include "base/FlightKind.h"
#include "base/FlightZone.h"
#include "base/Log.h"
#include "base/PixelFormat.h"
#include "windows/CaptureFit.h"
#include "windows/CaptureSourceChoice.h"

#include <windows.h>

#include <span>
#include <utility>

namespace Vonari {
namespace {

// Rectangles may reach past the output's edge. An empty rest is not added, as callers test the
// region for emptiness to tell whether anything changed.
void addClipped(Region& damage, const Rect& rect, const Rect& bounds)
{
    const Rect clipped = rect.intersected(bounds);
    if (!clipped.isEmpty())
        damage.add(clipped);
}

} // namespace

// The chooser copies settings but holds target and clock by reference, so both have to outlive
// this object.
WinCapture::WinCapture(const CaptureSettings& settings, const SharedCaptureTarget& target,
                       Clock& clock)
    : WinCapture(
          settings,
          [settings, &target, &clock] { return chooseCaptureSource(settings, target, clock); },
          clock)
{
}

WinCapture::WinCapture(const CaptureSettings& settings, FrameIntake::SourceChooser chooser,
                       Clock& clock)
    : hideCursorInCapture(settings.hideCursorInCapture),
      virtualCursor(settings.virtualCursor),
      cursorPipeline(settings.cursorPipeline),
      hardwareDirtyRects(settings.hardwareDirtyRects),
      cursor(clock),
      intake(settings, std::move(chooser), clock),
      composite(cursor),
      overlay(settings.virtualCursorSize, settings.virtualCursorBorder)
{
    forceOutputSize({settings.resizeWidth, settings.resizeHeight});
}

WinCapture::~WinCapture()
{
    stop();
}

bool WinCapture::start()
{
    // The server may have set its own forced size on this plug-in before starting it.
    intake.forceOutputSize(forcedOutputSize());
    const bool started = intake.start();
    // Done after a failed start too, so that a size change noted by the intake is still announced.
    adoptSizeChange();
    return started;
}

void WinCapture::stop()
{
    // The output may be a mere view of the intake's pixels, so it is emptied before the intake
    // stops.
    output = Image{};
    previous.reset();
    intake.stop();
    composite.stop();
    composedPending = false;
    delivered = false;
    unchangedSinceDelivery = false;
    pendingDamage.clear();
    // With previous gone, no list of regions could bring it up to date.
    previousNeedsFullCopy = true;
    logOutput("stopped capture plugin");
}

CaptureSize WinCapture::size() const
{
    return intake.size();
}

void WinCapture::geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
{
    const RECT area = intake.geometry();
    left = area.left;
    top = area.top;
    right = area.right;
    bottom = area.bottom;
}

CaptureSize WinCapture::nativeSize() const
{
    return intake.nativeSize();
}

// Both places are set together, because start hands this object's forced size to the intake again.
bool WinCapture::setResize(int32_t width, int32_t height)
{
    intake.setResize(width, height);
    forceOutputSize({width, height});
    return true;
}

bool WinCapture::displayChanged()
{
    if (!intake.displayChanged())
        return false;
    adoptSizeChange();
    return true;
}

void WinCapture::adoptSizeChange()
{
    if (!intake.takeSizeChange())
        return;
    // It has the old size. Without it the next grab that has an output reports everything as
    // damage.
    previous.reset();
    unchangedSinceDelivery = false;
    composite.frameSizeChanged();
    raiseSizeChange();
}

// Leaves output in one of four states: as it was, a view of the direct image, a view of the frame
// buffer or the pointer composite, or an image of its own fitted to the forced size. The early
// returns keep the former output.
void WinCapture::compose()
{
    const int32_t pumped = intake.pump();
    adoptSizeChange();
    if (pumped == FrameIntake::kFrameTaken)
        composite.dueForFullCopy();

    const CaptureSize frame = intake.nativeSize();
    const Image& direct = intake.directImage();
    const bool directFrame = intake.directValid() && !direct.isEmpty();
    const std::vector<uint8_t>& frameBuffer = intake.frameBuffer();
    // Four bytes a pixel without row padding, so 1920x1080 needs 8294400. A size not yet known
    // gives 0 and ends the call below.
    const std::size_t frameBytes = frame.width > 0 && frame.height > 0
        ? std::size_t(frame.width) * std::size_t(frame.height) * 4
        : 0;
    // After a size change the frame buffer keeps the old frame until one of the new size
    // comes; neither a view nor the fit may read it as the new size.
    if (frameBytes == 0 || (!directFrame && frameBuffer.size() != frameBytes))
        return;
    const CaptureSize forced = intake.size();
    // A direct frame already goes out at the size it has, so only buffered frames are fitted here.
    const bool fitted = !directFrame && intake.resizeInForce() && forced != frame;
    const CaptureSize target =
        directFrame ? CaptureSize{direct.width, direct.height} : fitted ? forced : frame;
    // Without the pointer drawn in, an output is only new when the frame is, or when the size
    // it goes out at changed.
    if (pumped != FrameIntake::kFrameTaken && (hideCursorInCapture || virtualCursor)
        && !output.isEmpty() && output.width == target.width && output.height == target.height)
        return;
    if (directFrame) {
        // The view takes a mutable pointer, yet nothing here writes through it: the overlay is
        // painted on copyFrame's copy, and a fit gets memory of its own.
        output.wrap(const_cast<uint8_t*>(direct.data()), direct.width, direct.height,
                    direct.format);
        return;
    }

    // The pointer goes in at the frame's own size, before any fit, so it is scaled along with the
    // picture.
    const uint8_t* pixels = pointerInFrames()
        ? composite.compose(std::span<const uint8_t>(frameBuffer), frame.width, frame.height,
                            intake.geometry())
        : frameBuffer.data();
    if (!fitted) {
        output.wrap(const_cast<uint8_t*>(pixels), frame.width, frame.height, kFrameFormat);
        return;
    }
    // A view from an earlier turn has to be replaced even when its size matches, or the fit would
    // write over the pixels it looks at.
    if (output.external != nullptr || output.width != forced.width
        || output.height != forced.height || !output.hasFormat(kFrameFormat))
        output.allocateForOverwrite(forced.width, forced.height, kFrameFormat);
    FlightZone zone(FlightKind::Reduce);
    fit.fit(pixels, frame.width, frame.height, output);
}

// Has to run before compose, while output still shows what was delivered: the pump there may
// overwrite the memory output views.
void WinCapture::refreshPrevious()
{
    if (output.isEmpty() || previous->isEmpty())
        return;
    if (previousNeedsFullCopy)
        previous->copyFrom(&output);
    else
        previous->refreshFrom(&output, pendingDamage);
}

// Settles previous for the last delivery, composes, then compares. synced means that previous
// equals the output as it stood before this turn, so only this turn's changes can differ. An empty
// region means no change or no picture yet.
Region WinCapture::grab()
{
    bool synced = false;
    if (delivered && previous) {
        refreshPrevious();
        pendingDamage.clear();
        previousNeedsFullCopy = false;
        delivered = false;
        synced = true;
    } else {
        // A grab whose damage was empty and went undelivered left previous in step all the
        // same; an idle desktop then costs no comparison per turn.
        synced = previous.has_value() && unchangedSinceDelivery;
    }
    // Cleared before compose, so that no early return leaves an old answer for the next grab.
    unchangedSinceDelivery = false;

    compose();
    if (output.isEmpty())
        return {};
    composedPending = true;
    FlightZone zone(FlightKind::Damage);
    // Told by the count and not by the pump's result, as copyFrame may have pumped a frame in
    // between that no grab has compared.
    const bool newFrame = intake.frameCount() != lastFrameCount;
    lastFrameCount = intake.frameCount();

    if (!previous) {
        previous.emplace();
        return wholeOutput();
    }
    // Images of different sizes cannot be compared, so the new size is announced and everything
    // counts as changed.
    if (previous->width != output.width || previous->height != output.height) {
        intake.setOutputSize({output.width, output.height});
        raiseSizeChange();
        logOutput("ChangeResTransmitted: %dx%d", output.width, output.height);
        return wholeOutput();
    }
    Region damage = damageOf(newFrame, synced);
    unchangedSinceDelivery = damage.isEmpty();
    return damage;
}

// Makes previous an exact copy of output, which settles all pending damage. Rect runs top, left,
// bottom, right, hence the height before the width.
Region WinCapture::wholeOutput()
{
    previous->copyFrom(&output);
    pendingDamage.clear();
    previousNeedsFullCopy = false;
    // The virtual cursor is painted where the pointer is now; its next move has to damage
    // this place too.
    if (overlayInFrames()) {
        const auto [x, y] = overlayPosition();
        overlay.moveTo(x, y, output.width, output.height);
    }
    Region whole;
    whole.add({0, 0, output.height, output.width});
    return whole;
}

// Takes the cheapest answer that holds: nothing for an unchanged image, the source's own
// rectangles, or a pixel comparison. The source's rectangles tell only what changed since its last
// frame and are in frame pixels, so they need previous in step and an output that is not fitted.
Region WinCapture::damageOf(bool newFrame, bool synced)
{
    Region damage;
    const Rect whole{0, 0, output.height, output.width};
    const CaptureSize frame = intake.nativeSize();
    const bool unfitted = frame.width == output.width && frame.height == output.height;
    const bool pointerRectsUsable = pointerInFrames() && unfitted;
    // The pointer's own changes are accounted for apart from the frame's, or not drawn in.
    const bool pointerApart = hideCursorInCapture || virtualCursor || pointerRectsUsable;

    bool fromSource = false;
    bool compare = false;
    if (!newFrame && synced && pointerApart) {
        // Nothing new to compare.
    } else if (hardwareDirtyRects && intake.damageValid() && synced && !intake.distrustSource()
               && unfitted) {
        // Unfitted, the pointer is always accounted for apart, so an unchanged image leaves
        // nothing to add.
        fromSource = true;
        if (intake.wholeFrame()) {
            damage.add(whole);
        } else if (!intake.unchanged()) {
            for (const Rect& rect : intake.dirtyRects())
                addClipped(damage, rect, whole);
            // When a change was announced but no rectangle survived the clipping, the pixels
            // decide instead.
            fromSource = !damage.isEmpty();
            compare = !fromSource;
        }
    } else {
        compare = true;
    }
    // A comparison already sees the pointer drawn into output, so the pointer's rectangles are
    // added only where none was made.
    if (compare) {
        damage = detector.diff(&*previous, &output);
    } else if (pointerRectsUsable) {
        for (const Rect& rect : composite.cursorDamage())
            addClipped(damage, rect, whole);
    }
    // Comes after the choice above, so the first new frame of a distrusted source is still
    // compared by its pixels.
    if (newFrame)
        intake.trustSource();

    // The overlay is never part of output, so no comparison can notice that it moved.
    if (overlayInFrames()) {
        const auto [x, y] = overlayPosition();
        for (const Rect& rect : overlay.moveTo(x, y, output.width, output.height))
            addClipped(damage, rect, whole);
    }

    // Damage on the source's word is not listed, so previous then needs a full copy. Other damage
    // is gathered, since several grabs may pass before a delivery: {0, 0, 10, 10} in one and {20,
    // 20, 30, 30} in the next are both refreshed together.
    if (fromSource) {
        previousNeedsFullCopy = true;
    } else {
        pendingDamage.rects.insert(pendingDamage.rects.end(), damage.rects.begin(),
                                   damage.rects.end());
        pendingDamage.compactIfDue();
    }
    intake.damageTaken(!damage.isEmpty());
    return damage;
}

// Hands out what the last grab composed, so that the picture matches the damage it reported. A
// second copy without a grab between them composes afresh.
bool WinCapture::copyFrame(Image& image)
{
    if (!std::exchange(composedPending, false)) {
        // This output bypasses damageOf, so its changes are in no pending region and only a full
        // copy can catch up with them.
        previousNeedsFullCopy = true;
        unchangedSinceDelivery = false;
        compose();
    }
    if (output.isEmpty())
        return false;
    image.copyFrom(&output);
    if (overlayInFrames()) {
        const auto [x, y] = overlayPosition();
        overlay.paint(image, x, y);
    }
    delivered = true;
    return true;
}

// Goes through copyFrame, so it uses up the composed output and counts as a delivery even when the
// clipped rectangle is empty.
bool WinCapture::copyRect(const Rect& rect, Image& image)
{
    Image frame;
    if (!copyFrame(frame))
        return false;
    const Rect clipped = rect.intersected({0, 0, frame.height, frame.width});
    if (clipped.isEmpty())
        return false;
    image.allocateForOverwrite(clipped.width(), clipped.height(), frame.format);
    image.copyRect(&frame, clipped.left, clipped.top, {0, 0, clipped.height(), clipped.width()});
    return true;
}

bool WinCapture::cursorShape(Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                             int32_t& hotY)
{
    return cursor.currentShape(image, mask, hotX, hotY);
}

bool WinCapture::cursorChanged()
{
    return cursor.changed();
}

// Relative to the captured area: with its left edge at -1920, a pointer at -1900 gives x 20. A
// pointer on another display gives values outside the frame, and an unreadable one gives -1, -1.
void WinCapture::cursorPos(int32_t& x, int32_t& y) const
{
    POINT position{};
    if (!GetCursorPos(&position)) {
        x = -1;
        y = -1;
        return;
    }
    const RECT area = intake.geometry();
    x = position.x - area.left;
    y = position.y - area.top;
}

// The pointer in output pixels, or -1, -1 when it is off the frame. The test is made in frame
// pixels before scaling: on a frame 1920 wide, x 1919 is inside and 1920 is not.
std::array<int32_t, 2> WinCapture::overlayPosition() const
{
    int32_t x = 0;
    int32_t y = 0;
    cursorPos(x, y);
    const CaptureSize frame = intake.nativeSize();
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        return {-1, -1};
    if (frame.width == output.width && frame.height == output.height)
        return {x, y};
    return CaptureFit(frame.width, frame.height, output.width, output.height).outputPixel(x, y);
}

uint64_t WinCapture::cursorSerial() const
{
    // 0 stands for no pointer tracker, so a tracker's first serial is 1.
    return cursor.serial() + 1;
}

} // namespace Vonari
