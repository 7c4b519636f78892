#pragma once

#include "base/Image.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Vonari {

class Clock;

// The Windows pointer as pictures the server can send or blend: premultiplied BGRX pixels with
// the alpha in the fourth byte, a 1-bit mask (a bit set where the alpha is above 96, rows of
// (width + 7) / 8 bytes, most significant bit first) and a hot spot, at most 256 x 256. Shapes
// are drawn through GDI only when new or changed: a handle used within the last 500 ms on the
// clock it is handed is served from a cache without asking the system, and an older one is
// checked by its identity.
// Called under the frame pump's capture lock only; it has no thread or lock of its own.
class CursorCapture
{
public:
    explicit CursorCapture(Clock& clock) : clock_(clock) {}
    ~CursorCapture();

    CursorCapture(const CursorCapture&) = delete;
    CursorCapture& operator=(const CursorCapture&) = delete;

    // The shape of the pointer now on screen; a hidden pointer is the transparent shape.
    // Always true.
    bool currentShape(Image& image, std::vector<uint8_t>& mask, int32_t& hotX, int32_t& hotY);
    // The handle's shape, or the 1 x 1 transparent one with hot spot 0, 0 for no handle or a
    // shape that cannot be had. Always true.
    bool shapeFor(HCURSOR handle, Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                  int32_t& hotY);
    // Whether the pointer's handle or visibility changed since the last call.
    bool changed();
    // Set at each change; it differs between two changes even when a handle value repeats.
    uint64_t serial() const { return serial_; }

private:
    struct CachedShape
    {
        HCURSOR handle = nullptr;
        // The size as measured and the hot spot as the system reports it: with the resource
        // id and names, the shape's identity.
        int32_t width = 0;
        int32_t height = 0;
        int32_t xHotspot = 0;
        int32_t yHotspot = 0;
        uint16_t resId = 0;
        uint64_t nameHash = 0;
        Image image;
        std::vector<uint8_t> mask;
        int32_t hotX = 0; // in image
        int32_t hotY = 0;
        int64_t stampNs = 0; // last use
        bool valid = false;
    };
    static constexpr size_t kCacheSize = 8;

    // The cache entry of the handle's shape, drawn when it is new or changed; none when the
    // shape cannot be had.
    CachedShape* find(HCURSOR handle);
    // Into drawn_: the shape at dw x dh, with its mask.
    bool draw(HCURSOR handle, int32_t dw, int32_t dh);
    bool drawIcon(HCURSOR handle, int32_t dw, int32_t dh, UINT flags);
    bool prepareSurface(int32_t width, int32_t height);
    void releaseSurface();
    // Moves the entry to the front and hands out its shape.
    void serve(size_t index, Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
               int32_t& hotY);
    void serveBlank(Image& image, std::vector<uint8_t>& mask, int32_t& hotX, int32_t& hotY);

    Clock& clock_;
    HCURSOR seenHandle_ = nullptr;
    bool seenShowing_ = true;
    int32_t changeCount_ = 0;
    uint64_t serial_ = 0;
    Image blank_;
    std::vector<uint8_t> blankMask_;
    // Entry 0 is the most recently used.
    std::array<CachedShape, kCacheSize> cache_;
    // The shape being drawn; it trades places with the entry it replaces.
    CachedShape drawn_;
    // The memory DC and top-down DIB section shapes are drawn into, kept while the size stays.
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldObject_ = nullptr;
    uint32_t* bits_ = nullptr;
    int32_t dibWidth_ = 0;
    int32_t dibHeight_ = 0;
};

} // namespace Vonari
