#pragma once

#include <cstdint>

namespace Vonari {

// The input injector: one per client connection, called on that connection's session thread.
// Destroying it releases every key and button it still holds.
class SysInput
{
public:
    virtual ~SysInput() = default;

    // Always true.
    virtual bool syncCapsLock() = 0;
    virtual void key(uint32_t keysym, bool down) = 0;
    virtual void unicode(uint32_t codePoint, bool down) = 0;
    // Pixels of the captured display at its own size; setMapping places them on the desktop.
    virtual void mouseMove(int32_t x, int32_t y) = 0;
    // Button 0 left, 1 middle, 2 right; moves to (x, y) first.
    virtual void mouseButton(int32_t button, bool down, int32_t x, int32_t y, int32_t clickCount) = 0;
    // Amount in signed steps; fine scrolling counts pixels instead of lines.
    virtual void wheel(int32_t amount, bool vertical, bool fine) = 0;
    // Returns the system's Caps Lock toggle state afterwards.
    virtual bool releaseAll() = 0;
    // Framebuffer pixels per desktop pixel.
    virtual void setSimScale(double scale) = 0;
    // The captured display on the virtual desktop, right and bottom exclusive.
    virtual void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
};

} // namespace Vonari
