#pragma once

#include "windows/Grab.h"

#include <d3d11.h>

#include <cstdint>

namespace Vonari {

// One way of getting the desktop's pixels. Its capture plug-in owns it and calls it under the
// frame pump's capture lock only: construct, start, then per capture turn setTargetSize, grab
// and noteDamage; device, context, rect and size after start and after every turn;
// displayChanged when the server polls; stop or destruction last.
class ICaptureSource
{
public:
    // What grab did.
    static constexpr int32_t kNoFrame = 0;       // a time-out, a failure or a refused frame
    static constexpr int32_t kFrameTaken = 1;    // the callback took a new image
    static constexpr int32_t kImageUnchanged = 2; // the callback saw a frame without a new image

    // Stops the source as stop() does.
    virtual ~ICaptureSource();

    // Opens the capture path for the display its capture target names; false when it cannot.
    virtual bool start() = 0;
    // Releases everything; start may be called again.
    virtual void stop() = 0;
    virtual const char* name() const = 0;
    // Where the source's textures live; none for a source of CPU pixels.
    virtual ID3D11Device* device() const = 0;
    virtual ID3D11DeviceContext* context() const = 0;
    // The captured display on the virtual desktop.
    virtual RECT rect() const = 0;
    // The frame size in the desktop's orientation.
    virtual void size(int32_t& width, int32_t& height) const = 0;
    // The display's geometry changed since the last call; the source has already adapted.
    virtual bool displayChanged() = 0;
    // Waits a short, source-specific time for a frame and hands it to the callback, which runs
    // on this thread: kImageUnchanged when the frame has no new image, else kFrameTaken when
    // the callback took it and kNoFrame when it refused it or no frame came.
    virtual int32_t grab(const FrameCallback& callback) = 0;
    // The output size the source may produce directly; 0 x 0: the native size.
    virtual void setTargetSize(int32_t width, int32_t height) = 0;
    // Whether the last grab found a change.
    virtual void noteDamage(bool changed) = 0;
};

} // namespace Vonari
