#pragma once

#include "base/Clock.h"
#include "base/ServerOptions.h"
#include "core/InputGeometry.h"
#include "core/SysCapture.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Vonari {

class SysInput;

// What the command line asks of a session's key, button and wheel handling.
struct InputSettings
{
    KeyMapMode keyMapMode = KeyMapMode::NoRemap;
    bool ignoreMiddleButton = false;
    bool fineScroll = false;           // wheel steps in pixels rather than lines
    int32_t fineScrollVertical = 30;   // pixels per wheel event
    int32_t fineScrollHorizontal = 30; // pixels per wheel event
    int32_t wheelLinesVertical = 3;    // lines per wheel event
    int32_t wheelLinesHorizontal = 3;  // lines per wheel event
    bool reverseScrollVertical = false;
    bool reverseScrollHorizontal = false;
};

// The X11 keysyms the input handler gives a meaning of its own.
namespace Keysym {
inline constexpr uint32_t kMenu = 0xFF67;
inline constexpr uint32_t kControlL = 0xFFE3;
inline constexpr uint32_t kControlR = 0xFFE4;
inline constexpr uint32_t kMetaL = 0xFFE7;
inline constexpr uint32_t kMetaR = 0xFFE8;
inline constexpr uint32_t kAltL = 0xFFE9;
inline constexpr uint32_t kAltR = 0xFFEA;
inline constexpr uint32_t kSuperL = 0xFFEB;
inline constexpr uint32_t kSuperR = 0xFFEC;
} // namespace Keysym

// Turns one session's key and pointer events into calls on the platform's input injector:
// modifier keysyms remapped by the keyswap mode, the Menu key (and right Control in one mode)
// as the left button, repeated presses and unmatched releases dropped, pointer positions
// mapped from the client's framebuffer to the desktop, button edges with click counting, and
// wheel steps. Called only on the session's thread.
class RfbInput
{
public:
    // A second press within this time and distance of the last one continues its click run.
    static constexpr int64_t kMultiClickNs = 500'000'000;
    static constexpr int32_t kMultiClickSlop = 4; // desktop pixels on each axis

    // Without an injector, key and pointer events are dropped. clock times the click runs.
    RfbInput(std::unique_ptr<SysInput> injector, const InputSettings& settings, Clock& clock);
    // Destroys the injector, which lets go of every key and button it still holds.
    ~RfbInput();

    RfbInput(const RfbInput&) = delete;
    RfbInput& operator=(const RfbInput&) = delete;

    // One KeyEvent, keysym as the client sent it.
    void key(uint32_t keysym, bool down);
    // One PointerEvent, in framebuffer pixels, with the client's button mask.
    void pointer(uint16_t x, uint16_t y, uint8_t mask);

    void setScale(double scale);
    // The captured display's own size, which the pointer is mapped onto.
    void setDesktopSize(int32_t width, int32_t height);
    // The client's framebuffer size when forced, which the pointer is mapped from.
    void setOutputSize(CaptureSize output);
    // The captured display on the virtual desktop, right and bottom exclusive.
    void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Every part, as the set calls above do.
    void setGeometry(const InputGeometry& geometry);
    // Only the parts that differ from those last given.
    void updateGeometry(const InputGeometry& geometry);
    // What the set calls last gave; before them, a geometry that differs in every part from
    // any real one but the desktop's size.
    const InputGeometry& geometry() const { return given; }

private:
    struct DesktopPoint
    {
        int32_t x = 0;
        int32_t y = 0;
    };

    DesktopPoint toDesktop(uint16_t x, uint16_t y) const;
    // A key that stands for the left button went down or up.
    void buttonKey(uint8_t key, bool down);
    // A press of button at the point: continues the click run or starts a new one.
    void countClick(int32_t button, DesktopPoint at);

    std::unique_ptr<SysInput> input; // null when the platform offers no injector
    const InputSettings settings;
    Clock& clock;
    std::map<uint32_t, bool> pressedKeys; // last state sent for each (remapped) keysym
    uint8_t buttons = 0;                  // mask last applied, the key-held left button included
    int32_t lastX = 0;
    int32_t lastY = 0;
    int64_t lastClickTime = 0;
    int32_t lastClickX = 0;
    int32_t lastClickY = 0;
    int32_t lastClickButton = -1;
    int32_t clickCount = 0;
    // One bit for each key now down that acts as the left button. A set rather than a count:
    // a client repeats key-downs while a key is held, and the button must still come up with
    // the last release.
    uint8_t menuHeld = 0;
    uint8_t clientButtons = 0; // the last mask as the client sent it, buttons only
    uint16_t clientX = 0;
    uint16_t clientY = 0;
    InputGeometry given{-1.0, {}, {}, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
};

// A pointer position on the captured desktop (nativeWidth x nativeHeight), moved in place to
// the pixel of the client's framebuffer that shows it: the inverse of the input handler's
// mapping. Unchanged while no output size is forced or the desktop's size is not known.
void mapPointToOutput(int32_t& x, int32_t& y, int32_t nativeWidth, int32_t nativeHeight,
                      CaptureSize outputSize);

} // namespace Vonari
