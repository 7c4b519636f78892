/*
 * Keeps one output's stored pixels and gathers presents and pointer moves until a duplication
 * acquires them as one frame. The tests' side adds to the pending record under the lock and wakes
 * waiters; acquire sleeps until something is pending or access is lost, hands the record over,
 * empties it and marks the frame held. A further acquire is refused until release clears that
 * mark. Lost access outranks the other answers and lasts until the duplication ends or a new one
 * begins.
 */
#include "OutputDesktop.h"

#include "SimClock.h"
#include "Texture2D.h"

#include <profileapi.h>

#include <chrono>
#include <stdexcept>

namespace compat {
namespace {

LONGLONG counterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The monitor scans the quarter-turned desktops across their other side.
bool quarterTurned(DXGI_MODE_ROTATION rotation)
{
    return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
}

} // namespace

// Stores the size as scanned: a 1920 × 1080 desktop turned by 90 degrees becomes 1080 wide and
// 1920 high.
OutputDesktop::OutputDesktop(UINT displayWidth, UINT displayHeight, DXGI_MODE_ROTATION rotation,
                             DXGI_FORMAT format)
    : width_(quarterTurned(rotation) ? displayHeight : displayWidth),
      height_(quarterTurned(rotation) ? displayWidth : displayHeight),
      rotation_(rotation),
      format_(textureFormat(format))
{
}

bool OutputDesktop::showsModeOf(const sim::Display& display) const
{
    const bool turned = quarterTurned(display.rotation);
    return width_ == (turned ? display.height : display.width) &&
           height_ == (turned ? display.width : display.height) &&
           rotation_ == display.rotation && format_->format == display.desktopFormat;
}

std::size_t OutputDesktop::imageBytes() const
{
    // Widening the first factor makes the whole product a size_t instead of a 32-bit UINT.
    return std::size_t(width_) * height_ * format_->bytesPerPixel;
}

void OutputDesktop::fillImage()
{
    if (image_.empty())
        image_.resize(imageBytes());
}

void OutputDesktop::present(const sim::DesktopPresent& present)
{
    // Refused before anything changes. Empty pixels are allowed: the image stays as it was and the
    // present still counts.
    if (!present.pixels.empty() && present.pixels.size() != imageBytes())
        throw std::invalid_argument("the pixels are not the desktop image's packed rows");
    {
        std::lock_guard guard(lock_);
        if (!present.pixels.empty())
            image_ = present.pixels;
        // Adds up until the next acquire: three presents give one frame with a count of 3, their
        // rectangles joined in order and only the latest time.
        pending_.frames += 1;
        presents_ += 1;
        pending_.lastPresent = counterNow();
        pending_.moves.insert(pending_.moves.end(), present.moves.begin(), present.moves.end());
        pending_.dirty.insert(pending_.dirty.end(), present.dirty.begin(), present.dirty.end());
    }
    changed_.notify_all();
}

void OutputDesktop::movePointer(POINT position)
{
    {
        std::lock_guard guard(lock_);
        pointer_ = position;
        pending_.pointerMoved = true;
        pending_.lastPointerMove = counterNow();
    }
    changed_.notify_all();
}

void OutputDesktop::misreportMetadataSize(UINT bytes)
{
    std::lock_guard guard(lock_);
    // Wakes nobody, since a misreport alone is no frame to wait for.
    pending_.reportedMetadata = bytes;
}

void OutputDesktop::loseAccess()
{
    {
        std::lock_guard guard(lock_);
        // Without a duplication there is no access to lose.
        lost_ = duplicated_;
    }
    changed_.notify_all();
}

std::vector<uint8_t> OutputDesktop::pixels() const
{
    std::lock_guard guard(lock_);
    return image_.empty() ? std::vector<uint8_t>(imageBytes()) : image_;
}

void OutputDesktop::readImage(const std::function<void(const uint8_t* image)>& read) const
{
    std::lock_guard guard(lock_);
    // The callback must not call this object's locking methods, as the mutex is not recursive.
    read(image_.empty() ? nullptr : image_.data());
}

uint64_t OutputDesktop::presentCount() const
{
    std::lock_guard guard(lock_);
    return presents_;
}

bool OutputDesktop::duplicated() const
{
    std::lock_guard guard(lock_);
    return duplicated_;
}

bool OutputDesktop::frameHeld() const
{
    std::lock_guard guard(lock_);
    return held_;
}

bool OutputDesktop::beginDuplication()
{
    std::lock_guard guard(lock_);
    if (duplicated_)
        return false;
    duplicated_ = true;
    lost_ = false;
    held_ = false;
    pending_ = {};
    // One frame counted in advance lets the first acquire return without waiting for a present.
    pending_.frames = 1;
    pending_.lastPresent = counterNow();
    pending_.dirty = {RECT{0, 0, LONG(width_), LONG(height_)}};
    return true;
}

void OutputDesktop::endDuplication()
{
    std::lock_guard guard(lock_);
    duplicated_ = false;
    lost_ = false;
    held_ = false;
}

// Takes no lock itself; the caller must hold it.
bool OutputDesktop::frameWaiting() const
{
    return pending_.frames > 0 || pending_.pointerMoved;
}

HRESULT OutputDesktop::acquire(UINT timeoutMilliseconds, Texture2D& image, Frame& frame)
{
    std::unique_lock guard(lock_);
    if (lost_)
        return DXGI_ERROR_ACCESS_LOST;
    if (held_)
        return DXGI_ERROR_INVALID_CALL;
    // Set once before the loop, so wake-ups that bring no frame do not extend the wait.
    const Deadline deadline(timeoutMilliseconds);
    while (!lost_ && !frameWaiting()) {
        const std::optional<int64_t> left = deadline.realLeft();
        if (!left)
            changed_.wait(guard);
        else if (*left == 0)
            break;
        else
            changed_.wait_for(guard, std::chrono::nanoseconds(*left));
    }
    if (lost_)
        return DXGI_ERROR_ACCESS_LOST;
    if (!frameWaiting())
        return DXGI_ERROR_WAIT_TIMEOUT;
    const bool presented = pending_.frames > 0;
    // One move (24 bytes) and two dirty rectangles (16 each) make 56.
    const UINT metadata = UINT(pending_.moves.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT) +
                               pending_.dirty.size() * sizeof(RECT));
    const std::optional<UINT> misreported = pending_.reportedMetadata;
    frame.info = {};
    frame.info.LastPresentTime.QuadPart = presented ? pending_.lastPresent : 0;
    frame.info.LastMouseUpdateTime.QuadPart = pending_.pointerMoved ? pending_.lastPointerMove : 0;
    frame.info.AccumulatedFrames = pending_.frames;
    frame.info.PointerPosition = {pointer_, TRUE};
    frame.info.TotalMetadataBufferSize = presented ? misreported.value_or(metadata) : 0;
    frame.moves = std::move(pending_.moves);
    frame.dirty = std::move(pending_.dirty);
    // Later presents gather afresh here, even while this frame is held.
    pending_ = {};
    // A misreport waits for a frame with a present.
    if (!presented)
        pending_.reportedMetadata = misreported;
    fillImage();
    image.setPackedPixels(image_);
    held_ = true;
    return S_OK;
}

HRESULT OutputDesktop::heldFrameState() const
{
    std::lock_guard guard(lock_);
    if (lost_)
        return DXGI_ERROR_ACCESS_LOST;
    return held_ ? S_OK : DXGI_ERROR_INVALID_CALL;
}

HRESULT OutputDesktop::release()
{
    std::lock_guard guard(lock_);
    // The hold is dropped even when access is lost and the call fails.
    const bool wasHeld = held_;
    held_ = false;
    if (lost_)
        return DXGI_ERROR_ACCESS_LOST;
    return wasHeld ? S_OK : DXGI_ERROR_INVALID_CALL;
}

} // namespace compat
