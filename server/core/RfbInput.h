#pragma once

#include <cstdint>
#include <memory>

namespace Vonari {

class SysInput;

// Turns one session's key and pointer events into calls on the platform's input injector.
class RfbInput
{
public:
    // With the platform's injector; none where the platform offers none.
    RfbInput();
    explicit RfbInput(std::unique_ptr<SysInput> injector);
    ~RfbInput();

    RfbInput(const RfbInput&) = delete;
    RfbInput& operator=(const RfbInput&) = delete;

    // One KeyEvent, keysym as the client sent it.
    void key(uint32_t keysym, bool down);
    // One PointerEvent, in framebuffer pixels, with the client's button mask.
    void pointer(uint16_t x, uint16_t y, uint8_t mask);

    void setScale(double scale);
    void setDesktopSize(int32_t width, int32_t height);
    // The captured display on the virtual desktop, right and bottom exclusive.
    void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom);

private:
    std::unique_ptr<SysInput> input; // null when the platform offers no injector
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
};

} // namespace Vonari
