#include "core/RfbInput.h"

#include "base/Log.h"
#include "core/SysInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

namespace Vonari {

namespace {

using namespace Keysym;

struct KeyRemap
{
    uint32_t from;
    uint32_t to;
};

constexpr KeyRemap kSwapMetaAlt[] = {
    {kAltL, kSuperL}, {kAltR, kSuperR}, {kMetaL, kAltL},
    {kSuperL, kAltL}, {kMetaR, kAltR},  {kSuperR, kAltR},
};
constexpr KeyRemap kCtrlToMeta[] = {{kControlL, kMetaL}, {kControlR, kControlL}, {kAltR, kMetaR}};
constexpr KeyRemap kCtrlToMetaClick[] = {{kControlL, kMetaL}, {kAltR, kControlL}};

struct KeyMapping
{
    std::span<const KeyRemap> remaps;
    bool rightControlClicks; // right Control is the left button, not a key
};

// Indexed by KeyMapMode.
constexpr KeyMapping kKeyMappings[] = {
    {{}, false},
    {kSwapMetaAlt, false},
    {kCtrlToMeta, false},
    {kCtrlToMetaClick, true},
};

// Bits of RfbInput's menuHeld.
constexpr uint8_t kMenuKey = 1;
constexpr uint8_t kRightControlKey = 2;

const KeyMapping& keyMapping(KeyMapMode mode)
{
    return kKeyMappings[size_t(mode)];
}

// The left-button key bit keysym stands for; 0 for an ordinary key.
uint8_t leftButtonKey(uint32_t keysym, const KeyMapping& mapping)
{
    if (keysym == kMenu)
        return kMenuKey;
    if (keysym == kControlR && mapping.rightControlClicks)
        return kRightControlKey;
    return 0;
}

uint32_t remapped(uint32_t keysym, const KeyMapping& mapping)
{
    for (const KeyRemap& remap : mapping.remaps)
        if (remap.from == keysym)
            return remap.to;
    return keysym;
}

constexpr uint8_t kLeftBit = 1;
constexpr uint8_t kMiddleBit = 2;
constexpr uint8_t kRightBit = 4;
constexpr uint8_t kButtonBits = kLeftBit | kMiddleBit | kRightBit;

struct ButtonEdge
{
    uint8_t bit;
    int32_t button; // as SysInput numbers it
};

// In the order their edges are injected.
constexpr ButtonEdge kButtonEdges[] = {{kLeftBit, 0}, {kRightBit, 2}, {kMiddleBit, 1}};

struct WheelStep
{
    uint8_t bit;
    bool vertical;
    int32_t sign;
};

// RFB buttons 4 to 7: up, down, left, right.
constexpr WheelStep kWheelSteps[] = {{8, true, 1}, {16, true, -1}, {32, false, -1}, {64, false, 1}};

int32_t wheelAmount(const WheelStep& step, const InputSettings& settings)
{
    const int32_t pixels =
        step.vertical ? settings.fineScrollVertical : settings.fineScrollHorizontal;
    const int32_t lines =
        step.vertical ? settings.wheelLinesVertical : settings.wheelLinesHorizontal;
    const int32_t amount = settings.fineScroll ? pixels : lines;
    const bool reversed =
        step.vertical ? settings.reverseScrollVertical : settings.reverseScrollHorizontal;
    return reversed ? -step.sign * amount : step.sign * amount;
}

// A desktop at most this much larger than the framebuffer on both axes shows its centre at
// one pixel per pixel instead of being scaled down.
constexpr int32_t kCropMargin = 32;

// Where the captured desktop lies in the client's framebuffer: on each axis, framebuffer =
// offset + scale x desktop.
struct DesktopPlacement
{
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

// None while no output size is forced or the desktop's size is not known: the framebuffer is
// then the desktop.
std::optional<DesktopPlacement> placeDesktop(int32_t desktopWidth, int32_t desktopHeight,
                                            CaptureSize outputSize)
{
    // The client's framebuffer is the forced output size when one is set. Wide, so that no
    // side doubled or given its margin wraps.
    const int64_t a = outputSize.width;
    const int64_t b = outputSize.height;
    const int64_t c = desktopWidth;
    const int64_t d = desktopHeight;
    if (a <= 0 || b <= 0 || c <= 0 || d <= 0)
        return std::nullopt;
    if (a == 2 * c && b == 2 * d)
        return DesktopPlacement{2.0, 0.0, 0.0};
    if (c < a || d < b || c > a + kCropMargin || d > b + kCropMargin) {
        // The desktop fitted whole into the framebuffer, centred between two bars.
        const double s = std::min(double(b) / double(d), double(a) / double(c));
        return DesktopPlacement{s, (double(a) - double(c) * s) / 2,
                                (double(b) - double(d) * s) / 2};
    }
    // The desktop's centre, one pixel per pixel (the whole desktop when the sizes are equal).
    return DesktopPlacement{1.0, -double((c - a) / 2), -double((d - b) / 2)};
}

// Nearest pixel, halves away from zero, inside 0..size - 1.
int32_t nearestPixel(double position, int32_t size)
{
    return int32_t(std::lround(std::clamp(position, 0.0, double(size - 1))));
}

} // namespace

RfbInput::RfbInput(std::unique_ptr<SysInput> injector, const InputSettings& inputSettings,
                   Clock& clickClock)
    : input(std::move(injector)), settings(inputSettings), clock(clickClock)
{
}

RfbInput::~RfbInput() = default;

void RfbInput::key(uint32_t keysym, bool down)
{
    if (!input)
        return;
    const KeyMapping& mapping = keyMapping(settings.keyMapMode);
    if (const uint8_t buttonKeyBit = leftButtonKey(keysym, mapping)) {
        buttonKey(buttonKeyBit, down);
        return;
    }
    const uint32_t sent = remapped(keysym, mapping);
    // A client's auto-repeat reaches the desktop as one press.
    const auto known = pressedKeys.find(sent);
    const bool wasDown = known != pressedKeys.end() && known->second;
    if (wasDown == down)
        return;
    pressedKeys[sent] = down;
    input->key(sent, down);
}

void RfbInput::buttonKey(uint8_t keyBit, bool down)
{
    if (bool(menuHeld & keyBit) == down)
        return;
    menuHeld ^= keyBit;
    // The left button follows the keys at the pointer's last position.
    pointer(clientX, clientY, clientButtons);
}

void RfbInput::pointer(uint16_t x, uint16_t y, uint8_t mask)
{
    if (!input)
        return;
    clientX = x;
    clientY = y;
    const DesktopPoint at = toDesktop(x, y);
    const uint8_t kept =
        settings.ignoreMiddleButton ? uint8_t(kButtonBits & ~kMiddleBit) : kButtonBits;
    const uint8_t effective = menuHeld ? uint8_t(mask | kLeftBit) : mask;

    for (const ButtonEdge& edge : kButtonEdges) {
        if (!(kept & edge.bit))
            continue;
        const bool pressed = effective & edge.bit;
        if (pressed == bool(buttons & edge.bit))
            continue;
        if (pressed)
            countClick(edge.button, at);
        input->mouseButton(edge.button, pressed, at.x, at.y, clickCount);
    }
    clientButtons = mask & kept;
    buttons = effective & kept;

    if (at.x != lastX || at.y != lastY) {
        input->mouseMove(at.x, at.y);
        lastX = at.x;
        lastY = at.y;
    }

    // Wheel bits are never remembered: every event that carries one is a step, and the
    // client's release that follows is none.
    for (const WheelStep& step : kWheelSteps)
        if (effective & step.bit)
            input->wheel(wheelAmount(step, settings), step.vertical, settings.fineScroll);
}

void RfbInput::countClick(int32_t button, DesktopPoint at)
{
    const int64_t now = clock.nowNs();
    const bool continues = button == lastClickButton && now - lastClickTime < kMultiClickNs
                           && std::abs(at.x - lastClickX) <= kMultiClickSlop
                           && std::abs(at.y - lastClickY) <= kMultiClickSlop;
    clickCount = continues ? clickCount + 1 : 1;
    lastClickButton = button;
    lastClickTime = now;
    lastClickX = at.x;
    lastClickY = at.y;
}

RfbInput::DesktopPoint RfbInput::toDesktop(uint16_t x, uint16_t y) const
{
    const CaptureSize& desktop = given.desktop;
    const std::optional<DesktopPlacement> placed =
        placeDesktop(desktop.width, desktop.height, given.output);
    if (!placed)
        return {x, y};
    return {nearestPixel((x - placed->offsetX) / placed->scale, desktop.width),
            nearestPixel((y - placed->offsetY) / placed->scale, desktop.height)};
}

void mapPointToOutput(int32_t& x, int32_t& y, int32_t nativeWidth, int32_t nativeHeight,
                      CaptureSize outputSize)
{
    const std::optional<DesktopPlacement> placed =
        placeDesktop(nativeWidth, nativeHeight, outputSize);
    if (!placed)
        return;
    x = nearestPixel(placed->offsetX + placed->scale * x, outputSize.width);
    y = nearestPixel(placed->offsetY + placed->scale * y, outputSize.height);
}

void RfbInput::setScale(double scale)
{
    given.scale = scale;
    if (!input) {
        logError("cannot find input simulator");
        return;
    }
    input->setSimScale(scale);
}

void RfbInput::setDesktopSize(int32_t width, int32_t height)
{
    given.desktop = {width, height};
}

void RfbInput::setOutputSize(CaptureSize output)
{
    given.output = output;
}

void RfbInput::setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    given.left = left;
    given.top = top;
    given.right = right;
    given.bottom = bottom;
    if (input)
        input->setMapping(left, top, right, bottom);
}

void RfbInput::setGeometry(const InputGeometry& geometry)
{
    setScale(geometry.scale);
    setDesktopSize(geometry.desktop.width, geometry.desktop.height);
    setOutputSize(geometry.output);
    setMapping(geometry.left, geometry.top, geometry.right, geometry.bottom);
}

void RfbInput::updateGeometry(const InputGeometry& geometry)
{
    if (geometry.scale != given.scale)
        setScale(geometry.scale);
    if (geometry.desktop.width != given.desktop.width
        || geometry.desktop.height != given.desktop.height)
        setDesktopSize(geometry.desktop.width, geometry.desktop.height);
    if (geometry.output != given.output)
        setOutputSize(geometry.output);
    if (geometry.left != given.left || geometry.top != given.top || geometry.right != given.right
        || geometry.bottom != given.bottom)
        setMapping(geometry.left, geometry.top, geometry.right, geometry.bottom);
}

} // namespace Vonari
