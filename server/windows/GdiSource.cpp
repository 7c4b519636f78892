/*
 * Copies a display off the screen's DC into a DIB section and passes the pixels to a callback.
 * start() makes the DCs and a first DIB; grab() then restarts if needed, waits for its pace,
 * computes the fit, resizes the DIB, blits, flushes and calls back. dib_ is the bitmap drawn into
 * and viewed_ the one a taken frame may still show. Both can name the same bitmap, so releaseDib()
 * spares dib_ while it is viewed_, and frameTaken() spares viewed_ while it is dib_.
 */
#include "windows/GdiSource.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "core/SharedCaptureTarget.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/GdiFit.h"

#include <dxgiformat.h>
#include <dxgitype.h>

#include <algorithm>
#include <cstring>

namespace Vonari {
namespace {

constexpr int64_t kMinIntervalUs = 2000;
// An idle screen backs off from this interval, doubling up to the cap.
constexpr int32_t kIdleBeforeBackOff = 8;
constexpr int64_t kIdleIntervalUs = 8000;
constexpr int32_t kMaxIdleDoublings = 3;
constexpr int64_t kMaxIdleIntervalUs = 50000;
// The idle count stops here so that it cannot overflow; the interval already stops growing at a
// count of 11.
constexpr int32_t kMaxIdleCount = 24;

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

GdiSource::GdiSource(const SharedCaptureTarget& target, Clock& clock)
    : target_(target), clock_(clock), nextCopyNs_(clock.nowNs()), restarts_(clock)
{
}

GdiSource::~GdiSource()
{
    // stop() first takes the DIB out of the memory DC but spares it when it is viewed_, so the
    // delete below frees it exactly once.
    stop();
    if (viewed_ != nullptr)
        DeleteObject(viewed_);
}

bool GdiSource::start()
{
    stop();
    RECT rect{};
    if (!pickCaptureOutput(target_.current(), rect, nullptr)) {
        restarts_.report("no attached display found");
        return false;
    }
    screenDc_ = GetDC(nullptr);
    if (screenDc_ == nullptr) {
        restarts_.report("could not get the screen DC");
        return false;
    }
    memoryDc_ = CreateCompatibleDC(screenDc_);
    if (memoryDc_ == nullptr) {
        restarts_.report("CreateCompatibleDC failed");
        stop();
        return false;
    }
    outputRect_ = rect;
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    if (!ensureDib(width_, height_)) {
        stop();
        return false;
    }
    if (!restarts_.repeating())
        logOutput("capturing %dx%d at %ld,%ld through GDI", width_, height_, long(rect.left),
                  long(rect.top));
    return true;
}

void GdiSource::stop()
{
    // Must come before DeleteDC: releaseDib() needs the memory DC to select the replaced bitmap
    // back.
    releaseDib();
    if (memoryDc_ != nullptr)
        DeleteDC(memoryDc_);
    memoryDc_ = nullptr;
    if (screenDc_ != nullptr)
        ReleaseDC(nullptr, screenDc_);
    screenDc_ = nullptr;
    width_ = 0;
    height_ = 0;
    lastDest_ = {};
}

void GdiSource::size(int32_t& width, int32_t& height) const
{
    width = width_;
    height = height_;
}

bool GdiSource::ensureDib(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (dib_ != nullptr && dibWidth_ == width && dibHeight_ == height)
        return true;
    // From here a failure leaves pixels_ null, which sends the next grab() through start().
    releaseDib();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP dib = CreateDIBSection(screenDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ replaced =
        dib != nullptr && bits != nullptr ? SelectObject(memoryDc_, dib) : nullptr;
    // Null covers three failures: no bitmap, no bits, or a bitmap that could not be selected.
    if (replaced == nullptr) {
        if (dib != nullptr)
            DeleteObject(dib);
        restarts_.report("CreateDIBSection failed for %dx%d", width, height);
        return false;
    }
    dib_ = dib;
    replaced_ = replaced;
    pixels_ = static_cast<uint8_t*>(bits);
    dibWidth_ = width;
    dibHeight_ = height;
    return true;
}

void GdiSource::releaseDib()
{
    if (dib_ != nullptr) {
        if (memoryDc_ != nullptr && replaced_ != nullptr)
            SelectObject(memoryDc_, replaced_);
        // GDI does not delete a bitmap still selected into a DC, hence the swap above. A viewed
        // bitmap now belongs to viewed_ alone, and frameTaken() or the destructor deletes it.
        if (dib_ != viewed_)
            DeleteObject(dib_);
    }
    dib_ = nullptr;
    replaced_ = nullptr;
    pixels_ = nullptr;
    dibWidth_ = 0;
    dibHeight_ = 0;
    lastDest_ = {};
}

void GdiSource::frameTaken(bool viewable)
{
    if (viewed_ != nullptr && viewed_ != dib_)
        DeleteObject(viewed_);
    viewed_ = viewable ? dib_ : nullptr;
}

void GdiSource::pace(int64_t startNs, int64_t endNs)
{
    const int64_t costUs = (endNs - startNs) / 1000;
    // The first cost seeds the average, later ones weigh a quarter: an average of 4000 and a cost
    // of 8000 give (8000 + 12000) / 4 = 5000.
    averageCostUs_ = averageCostUs_ == 0 ? costUs : (costUs + 3 * averageCostUs_) / 4;
    int64_t intervalUs = std::max(averageCostUs_, kMinIntervalUs);
    // An idle count of 8 gives 8000 us, 9 gives 16000, 10 gives 32000, and from 11 on 64000 is cut
    // to 50000. A slower average copy cost still wins.
    if (idleCount_ >= kIdleBeforeBackOff) {
        const int32_t doublings = std::min(idleCount_ - kIdleBeforeBackOff, kMaxIdleDoublings);
        intervalUs = std::max(intervalUs, std::min(kIdleIntervalUs << doublings,
                                                   kMaxIdleIntervalUs));
    }
    nextCopyNs_ = endNs + intervalUs * 1000;
}

bool GdiSource::restartWhenDue()
{
    return restarts_.due() && start();
}

int32_t GdiSource::grab(const FrameCallback& callback)
{
    // Stopped, the source failed; without a DIB only, the display changed.
    const bool stopped = screenDc_ == nullptr || memoryDc_ == nullptr;
    // After a display change start() runs at once. If it fails it leaves the DCs null, so further
    // tries wait until a restart is due.
    if (stopped ? !restartWhenDue() : pixels_ == nullptr && !start())
        return kNoFrame;
    if (clock_.nowNs() < nextCopyNs_)
        return kNoFrame;
    const GdiFit fit = computeFit(targetWidth_, targetHeight_, width_, height_);
    if (!ensureDib(fit.valid ? targetWidth_ : width_, fit.valid ? targetHeight_ : height_))
        return kNoFrame;

    const RECT dest = fit.valid
        ? RECT{fit.destX, fit.destY, fit.destX + fit.destWidth, fit.destY + fit.destHeight}
        : RECT{0, 0, width_, height_};
    const bool coversDib =
        dest.left <= 0 && dest.top <= 0 && dest.right >= dibWidth_ && dest.bottom >= dibHeight_;
    // The borders need clearing only when the picture moves, as later blits leave them alone. A
    // 1920x1080 display in a 1024x768 target fills rows 96 to 671; a new DIB has lastDest_ reset
    // and is cleared too.
    if (!coversDib && !sameRect(dest, lastDest_))
        std::memset(pixels_, 0, std::size_t(dibWidth_) * std::size_t(dibHeight_) * 4);
    lastDest_ = dest;

    const int64_t startNs = clock_.nowNs();
    BOOL copied = FALSE;
    if (fit.valid) {
        SetStretchBltMode(memoryDc_, fit.stretchMode);
        // GDI asks for the brush origin to be set again after choosing HALFTONE, or the brushes
        // can be misaligned.
        if (fit.stretchMode == HALFTONE)
            SetBrushOrgEx(memoryDc_, 0, 0, nullptr);
        copied = StretchBlt(memoryDc_, dest.left, dest.top, fit.destWidth, fit.destHeight,
                            screenDc_, outputRect_.left + fit.sourceX,
                            outputRect_.top + fit.sourceY, fit.sourceWidth, fit.sourceHeight,
                            SRCCOPY);
    } else {
        copied = BitBlt(memoryDc_, 0, 0, dibWidth_, dibHeight_, screenDc_, outputRect_.left,
                        outputRect_.top, SRCCOPY);
    }
    if (!copied) {
        // The error code is read before stop() makes further GDI calls that could replace it.
        restarts_.report("blit off the screen failed: %lu",
                         static_cast<unsigned long>(GetLastError()));
        stop();
        restartWhenDue();
        return kNoFrame;
    }
    restarts_.recovered();
    // GDI may batch its drawing, so the blit must be flushed before the CPU reads the DIB's bits.
    GdiFlush();
    pace(startNs, clock_.nowNs());

    Grab frame;
    frame.pixels = pixels_;
    frame.pitch = int64_t(dibWidth_) * 4;
    frame.width = dibWidth_;
    frame.height = dibHeight_;
    frame.format = DXGI_FORMAT_B8G8R8A8_UNORM;
    frame.rotation = DXGI_MODE_ROTATION_IDENTITY;
    frame.newImage = true;
    frame.cpuStable = fit.valid;
    // A refused frame leaves viewed_ as it was, so the bitmap of the last taken frame stays
    // allocated.
    if (!callback(frame))
        return kNoFrame;
    frameTaken(fit.valid);
    return kFrameTaken;
}

bool GdiSource::displayChanged()
{
    RECT rect{};
    if (!pickCaptureOutput(target_.current(), rect, nullptr) || sameRect(rect, outputRect_))
        return false;
    outputRect_ = rect;
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    logOutput("display changed: %dx%d at %ld,%ld", width_, height_, long(rect.left),
              long(rect.top));
    // The DCs stay, so grab() sees a missing DIB rather than a stopped source and starts again
    // without waiting.
    releaseDib();
    return true;
}

void GdiSource::setTargetSize(int32_t width, int32_t height)
{
    targetWidth_ = std::max(width, 0);
    targetHeight_ = std::max(height, 0);
}

void GdiSource::noteDamage(bool changed)
{
    idleCount_ = changed ? 0 : std::min(idleCount_ + 1, kMaxIdleCount);
}

} // namespace Vonari
