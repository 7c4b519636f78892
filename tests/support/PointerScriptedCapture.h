#pragma once

#include "support/ScriptedCapture.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vonari {

// A scripted capture with a pointer: the test sets the shape with its mask and hot spot, the
// pointer's position, the native size that the forced output size is fitted to, and the
// display scale; a resize the server asks for is taken. The server reads them under the frame
// pump's capture lock, so a test that changes them while the server runs takes that lock too.
// Its first grab damages a row, so that a first frame comes out.
class PointerScriptedCapture : public ScriptedCapture
{
public:
    PointerScriptedCapture() { push(damagedRow(0)); }

    // A new shape, as the desktop's pointer changing: the next poll is told of it.
    void setShape(Image image, std::vector<uint8_t> bits, int32_t x, int32_t y)
    {
        shape = std::move(image);
        mask = std::move(bits);
        hotX = x;
        hotY = y;
        ++serial;
        changed = true;
    }

    bool cursorShape(Image& image, std::vector<uint8_t>& bits, int32_t& x, int32_t& y) override
    {
        ++shapeReads;
        if (shape.isEmpty())
            return false;
        image = shape;
        bits = mask;
        x = hotX;
        y = hotY;
        return true;
    }
    bool cursorChanged() override
    {
        ++cursorQueries;
        return std::exchange(changed, false);
    }
    void cursorPos(int32_t& x, int32_t& y) const override
    {
        ++cursorQueries;
        x = pointer.first;
        y = pointer.second;
    }
    uint64_t cursorSerial() const override { return serial; }
    // Takes a forced output size and keeps it, as the Windows capture does; the script's
    // frames keep their own size.
    bool setResize(int32_t width, int32_t height) override
    {
        forceOutputSize({width, height});
        return true;
    }
    double displayScale() const override { return scale; }
    CaptureSize nativeSize() const override { return native; }

    Image shape; // frame format, alpha straight; none while empty
    std::vector<uint8_t> mask;
    int32_t hotX = 0;
    int32_t hotY = 0;
    uint64_t serial = 0;
    bool changed = false;
    std::pair<int32_t, int32_t> pointer{-1, -1};
    CaptureSize native{64, 48};
    double scale = 1.0;
    int shapeReads = 0;            // cursorShape calls
    mutable int cursorQueries = 0; // cursorChanged and cursorPos calls
};

} // namespace Vonari
