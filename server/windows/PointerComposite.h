#pragma once

#include "base/Image.h"
#include "base/Rect.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Vonari {

class CursorCapture;

// The frame with the real pointer blended in, for when the server draws the pointer into
// frames. A new frame costs one full copy; a pointer that moves over an unchanged frame costs
// restoring and re-blending its two rectangles. Called under the frame pump's capture lock.
class PointerComposite
{
public:
    explicit PointerComposite(CursorCapture& cursor);

    PointerComposite(const PointerComposite&) = delete;
    PointerComposite& operator=(const PointerComposite&) = delete;

    // The frame (frameWidth x frameHeight BGRX, rows packed) with the pointer as it shows now;
    // sourceRect is the captured display on the virtual desktop. The pixels stay valid until
    // the next call. A frame not of that size comes back as it is, with no pointer.
    const uint8_t* compose(std::span<const uint8_t> frameBuffer, int32_t frameWidth,
                           int32_t frameHeight, const RECT& sourceRect);

    // A new frame came: the next composite starts from a full copy.
    void dueForFullCopy() { compositeFull_ = true; }
    // The frame's size changed: a full copy, and the pointer and its shape looked at afresh.
    void frameSizeChanged();
    // Capture stopped: the composite's memory released and everything forgotten.
    void stop();

    // The pointer's old and new rectangle from the last composite, in frame coordinates;
    // either may be empty.
    const std::array<Rect, 2>& cursorDamage() const { return cursorDamage_; }

private:
    // Blends the pointer into composite_ and returns where, clipped to the frame.
    Rect blend(bool visible, HCURSOR handle, POINT position, int32_t frameWidth,
               int32_t frameHeight, const RECT& sourceRect);
    void restore(std::span<const uint8_t> frameBuffer, int32_t frameWidth, const Rect& area);

    CursorCapture& cursor_;
    std::vector<uint8_t> composite_;
    bool compositeFull_ = true;
    // composite_ shows lastCursor_ at lastCursorPos_.
    bool compositeValid_ = false;
    Rect lastBlend_;
    std::array<Rect, 2> cursorDamage_{};
    HCURSOR lastCursor_ = nullptr;
    POINT lastCursorPos_{0, 0};
    // The shape last had from CursorCapture, premultiplied BGRA, and the handle it belongs to.
    Image cursorImage_;
    std::vector<uint8_t> cursorMask_;
    int32_t cursorHotX_ = 0;
    int32_t cursorHotY_ = 0;
    HCURSOR cursorHandle_ = nullptr;
    bool cursorCached_ = false;
};

} // namespace Vonari
