#pragma once

#include "base/Image.h"
#include "base/MoveList.h"
#include "base/Rect.h"
#include "base/Region.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vonari {

struct CaptureSize
{
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const CaptureSize&, const CaptureSize&) = default;
};

// A plug-in's scales and native size as the server's cursor poll saw them last.
struct CaptureGeometry
{
    double outputScale = 1.0;
    double displayScale = 1.0;
    CaptureSize native;
};

// One capture plug-in. Every call is made under the frame pump's capture lock, from the capture
// thread or the main thread but never both at once; so neither the plug-in nor its state need a
// lock or atomics of their own.
class SysCapture
{
public:
    // The server's display poll: whether the plug-in raised a size change since the last
    // call, which clears it.
    bool takeSizeChange() { return std::exchange(sizeChangeRaised, false); }
    // Kept with the plug-in for the server's cursor poll, which resends the pointer shape when
    // the geometry moves; a new plug-in starts from the defaults.
    const CaptureGeometry& seenGeometry() const { return geometrySeen; }
    void setSeenGeometry(const CaptureGeometry& geometry) { geometrySeen = geometry; }

    // Stops capture as stop() does.
    virtual ~SysCapture() = default;

    virtual bool start() = 0;
    // The plug-in may be started again afterwards.
    virtual void stop() = 0;
    // The output size: what the sessions announce to clients.
    virtual CaptureSize size() const = 0;
    // Takes a fresh frame and copies the rectangle, clipped to it, into an image of that size.
    virtual bool copyRect(const Rect& rect, Image& image) = 0;
    // Copies the frame the last grab prepared, sizing the image to it; false without a frame.
    virtual bool copyFrame(Image& image) = 0;
    // As copyFrame, for an image that holds an earlier frame of this capture whose pixels
    // differ from the prepared frame's only inside stale. The default copies the whole frame.
    virtual bool copyStale(const Region& stale, Image& image);
    // The fastest session's frame interval, a hint.
    virtual void setFrameInterval(int64_t microseconds);
    // When true, the frame pump blocks in waitForFrame instead of pacing itself.
    virtual bool canWaitForFrame() const;
    virtual bool waitForFrame(int32_t timeoutMs);
    // The captured display on the virtual desktop, in desktop pixels.
    virtual void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const = 0;
    // What changed since the last frame copied out, in output coordinates; empty when nothing.
    virtual Region grab() = 0;
    // Screen-to-screen copies of the last grab.
    virtual MoveList moves();
    // Premultiplied BGRA pixels, a 1-bit mask of (width + 7) / 8 bytes a row, most significant
    // bit first, and the hot spot; false when there is no shape.
    virtual bool cursorShape(Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                             int32_t& hotY) = 0;
    // True once after each change of the pointer's shape or visibility.
    virtual bool cursorChanged() = 0;
    // Relative to the captured rectangle's top-left corner, not clipped; -1, -1 when unknown.
    virtual void cursorPos(int32_t& x, int32_t& y) const = 0;
    // Changes whenever cursorChanged reported a change; 0 without a cursor tracker.
    virtual uint64_t cursorSerial() const = 0;
    // Framebuffer pixels per desktop pixel of the captured display.
    virtual double displayScale() const;
    // How much the forced output size shrinks or grows the captured frames; pointer shapes are
    // rescaled by it.
    virtual double outputScale() const;
    // The output size the frames are fitted into, in force when both sides are positive; the
    // watchdog sets it on each plugin it builds, setResize may replace it.
    void forceOutputSize(CaptureSize forced) { forcedOutput = forced; }
    CaptureSize forcedOutputSize() const { return forcedOutput; }
    // The frame size as captured, before any fit to the output size.
    virtual CaptureSize nativeSize() const = 0;
    // Forces the output size from now on; true when the plug-in took it.
    virtual bool setResize(int32_t width, int32_t height) = 0;
    // The captured display's geometry changed since the last call.
    virtual bool displayChanged() = 0;

protected:
    // The size the plug-in transmits changed.
    void raiseSizeChange() { sizeChangeRaised = true; }

private:
    bool sizeChangeRaised = false;
    CaptureGeometry geometrySeen;
    CaptureSize forcedOutput;
};

} // namespace Vonari
