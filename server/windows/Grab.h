#pragma once

#include "base/Rect.h"

#include <d3d11.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Vonari {

// One frame a capture source hands to its callback. Every pointer belongs to the source and is
// valid only while the callback runs, except pixels marked cpuStable.
struct Grab
{
    // The frame as a texture on the source's device, borrowed for the callback.
    ID3D11Texture2D* texture = nullptr;
    // The frame in CPU memory; exactly one of texture and pixels is set.
    const uint8_t* pixels = nullptr;
    // Bytes from one CPU row to the next; 0 with a texture.
    int64_t pitch = 0;
    // As stored, before any rotation is undone.
    int32_t width = 0;
    int32_t height = 0;
    // The DXGI_FORMAT of the texture or pixels.
    int32_t format = 0;
    // The display's DXGI_MODE_ROTATION: 0 unspecified and 1 identity leave the frame unturned.
    int32_t rotation = 0;
    // The desktop image changed since the source's previous frame; false when only the pointer
    // or metadata did.
    bool newImage = false;
    // The pixels already have the size asked for with setTargetSize and stay valid until the
    // source's next frame has been taken or the source is destroyed, changed only by the grab
    // that hands that frame over, so a view of them may be kept across grabs without a frame.
    bool cpuStable = false;
    // wholeFrame, unchanged and the dirty list describe this frame and may stand in for a
    // comparison of pixels.
    bool damageValid = false;
    bool wholeFrame = false;
    bool unchanged = false;
    // Already in the desktop's orientation and clipped to the frame; none when empty.
    const Rect* dirty = nullptr;
    std::size_t dirtyCount = 0;
};

// True when it took the frame (copied it, started a reduction of it or kept a view of it),
// false when it dropped it.
using FrameCallback = std::function<bool(const Grab&)>;

} // namespace Vonari
