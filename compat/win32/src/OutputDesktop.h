#pragma once

// The desktop image of one output, as its monitor scans it, and the frames its duplication has
// not yet acquired.

#include "TextureFormats.h"

#include <dxgi1_2.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace compat {

class Texture2D;

class OutputDesktop
{
public:
    // The image as stored for a display of that mode (width × height as the desktop shows
    // them, turned by `rotation`); `format` is one the machine models.
    OutputDesktop(UINT displayWidth, UINT displayHeight, DXGI_MODE_ROTATION rotation,
                  DXGI_FORMAT format);

    UINT width() const { return width_; }
    UINT height() const { return height_; }
    DXGI_MODE_ROTATION rotation() const { return rotation_; }
    DXGI_FORMAT format() const { return format_->format; }
    // Whether the image is still the one of the display's mode.
    bool showsModeOf(const sim::Display& display) const;

    // The tests' side (<sim/Dxgi.h>).
    void present(const sim::DesktopPresent& present);
    void movePointer(POINT position);
    void misreportMetadataSize(UINT bytes);
    void loseAccess();
    std::vector<uint8_t> pixels() const;
    // Runs read over the stored image's packed rows under the image's lock; null while the
    // image is still all black.
    void readImage(const std::function<void(const uint8_t* image)>& read) const;
    bool duplicated() const;
    bool frameHeld() const;
    // Presents so far: a screen capture of the output takes a frame when this moves on.
    uint64_t presentCount() const;

    // The duplication's side. False when a duplication exists already; its first frame is the
    // whole image.
    bool beginDuplication();
    void endDuplication();

    struct Frame
    {
        DXGI_OUTDUPL_FRAME_INFO info{};
        std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
        std::vector<RECT> dirty;
    };
    // Waits up to the time-out on the machine's clock for a frame, then writes the image into
    // `image` and holds the frame.
    HRESULT acquire(UINT timeoutMilliseconds, Texture2D& image, Frame& frame);
    // S_OK while a frame is held; what a call on the held frame answers otherwise.
    HRESULT heldFrameState() const;
    HRESULT release();

private:
    struct Pending
    {
        UINT frames = 0;
        LONGLONG lastPresent = 0;
        bool pointerMoved = false;
        LONGLONG lastPointerMove = 0;
        std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
        std::vector<RECT> dirty;
        std::optional<UINT> reportedMetadata;
    };

    bool frameWaiting() const;
    std::size_t imageBytes() const;
    // The black image is made only once something reads it: a machine of several large
    // displays that only ever moves the pointer costs no pixels.
    void fillImage();

    const UINT width_;
    const UINT height_;
    const DXGI_MODE_ROTATION rotation_;
    const TextureFormat* const format_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint8_t> image_; // empty while black and unread
    Pending pending_;
    POINT pointer_{};
    uint64_t presents_ = 0;
    bool duplicated_ = false;
    bool lost_ = false;
    bool held_ = false;
};

} // namespace compat
