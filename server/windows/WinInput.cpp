/*
 * Turns a client's keysyms, code points, pointer positions and wheel amounts into Win32 input
 * events, sent through sendInputs. Keys split three ways: modifiers run through slots that can
 * latch when sticky keys are on, other special keys go out by virtual key, and characters go out
 * as a virtual key or as Unicode depending on the modifiers held. What was pressed is remembered
 * in heldKeys, modifiers and buttons, so that a release matches its press and releaseAll can let
 * go of the rest. Pointer events pass through the mapping and the current scale first.
 */
#include "windows/WinInput.h"

#include "base/Log.h"
#include "windows/KeyInput.h"
#include "windows/Keysyms.h"
#include "windows/SendInputs.h"

#include <windows.h>
#include <winuser.h>

namespace Vonari {
namespace {

// Indexes modifiers. The left and right keys of a modifier share one slot.
enum Slot : size_t
{
    kShiftSlot,
    kControlSlot,
    kAltSlot,
    kWindowsSlot,
};

// Indexes both buttons and kButtonFlags, so the order here must match that table.
enum Button : size_t
{
    kLeft,
    kMiddle,
    kRight,
};

struct ButtonFlags
{
    DWORD down;
    DWORD up;
};

// Left, middle, right.
constexpr ButtonFlags kButtonFlags[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
};

// With VIRTUALDESK the absolute coordinates span the whole virtual desktop; without it they would
// cover the primary monitor alone.
constexpr DWORD kAbsoluteMove = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;

// Windows counts 120 units to a wheel notch, so 3 coarse steps or 30 fine ones make one notch.
constexpr int32_t kCoarseWheelStep = 40;
constexpr int32_t kFineWheelStep = 4;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kLastBmpCodePoint = 0xFFFF;

// Any number other than 0 and 2, negative ones included, becomes the middle button, so the result
// is always a valid index.
Button buttonOf(int32_t button)
{
    return button == 0 ? kLeft : button == 2 ? kRight : kMiddle;
}

INPUT mouseInput(LONG dx, LONG dy, DWORD mouseData, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = mouseData;
    input.mi.dwFlags = flags;
    return input;
}

} // namespace

WinInput::WinInput(bool stickyKeys, Clock& clock) : sticky(stickyKeys), mapping(clock) {}

WinInput::~WinInput()
{
    releaseAll();
}

bool WinInput::syncCapsLock()
{
    // The low bit of GetKeyState is the toggle; the high bit would tell whether the key is down.
    capsLock = GetKeyState(VK_CAPITAL) & 1;
    return true;
}

void WinInput::key(uint32_t keysym, bool down)
{
    const SpecialKey special = specialKey(keysym);
    if (special.present)
        specialKeyEvent(keysym, special, down);
    else if (down)
        characterPress(keysym);
    else
        characterRelease(keysym);
}

void WinInput::unicode(uint32_t codePoint, bool down)
{
    if (codePoint > kLastCodePoint)
        return;
    if (codePoint <= kLastBmpCodePoint) {
        INPUT input = makeUnicodeInput(uint16_t(codePoint), !down);
        sendInputs({&input, 1}, "unicode");
        return;
    }
    // A surrogate pair, in one call so that nothing comes between its halves.
    INPUT pair[] = {makeUnicodeInput(uint16_t((codePoint >> 10) + 0xD7C0), !down),
                    makeUnicodeInput(uint16_t(0xDC00 | (codePoint & 0x3FF)), !down)};
    // For U+1F600 the halves are 0x7D + 0xD7C0 = 0xD83D and 0xDC00 | 0x200 = 0xDE00. The constant
    // 0xD7C0 is 0xD800 less the 0x40 that the pair's 0x10000 offset leaves after the shift.
    sendInputs(pair, "unicode");
}

void WinInput::mouseMove(int32_t x, int32_t y)
{
    if (sticky)
        markModifiersUsed();
    sendPointer(x, y, 0, "mouse move");
}

void WinInput::mouseButton(int32_t button, bool down, int32_t x, int32_t y, int32_t)
{
    if (sticky && down)
        markModifiersUsed();
    const Button which = buttonOf(button);
    const ButtonFlags& flags = kButtonFlags[which];
    // A button whose point cannot be mapped is not pressed, so nothing releases it later.
    if (sendPointer(x, y, down ? flags.down : flags.up, "mouse button"))
        buttons[which] = down;
}

void WinInput::wheel(int32_t amount, bool vertical, bool fine)
{
    if (sticky)
        markModifiersUsed();
    // Widened so that neither the negation nor the multiplication can overflow.
    int64_t steps = amount;
    bool horizontal = !vertical;
    // Shift with a fine vertical scroll means sideways, as touchpads do.
    if (fine && vertical && modifierHeld(modifiers[kShiftSlot])) {
        horizontal = true;
        // Positive means up on the vertical wheel but right on the horizontal one, hence the flip:
        // a fine -5 with Shift held becomes 5 steps, 20 units to the right.
        steps = -steps;
    }
    const int64_t units = steps * (fine ? kFineWheelStep : kCoarseWheelStep);
    INPUT input =
        mouseInput(0, 0, DWORD(units), horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL);
    sendInputs({&input, 1}, "wheel");
}

// Sends an up event only for what is recorded as pressed, and clears the sticky latches too. The
// toggle is read last and returned.
bool WinInput::releaseAll()
{
    for (const auto& [keysym, held] : heldKeys)
        sendKey(held.vk, held.extended, true, "key");
    heldKeys.clear();
    for (ModifierSlot& slot : modifiers) {
        if (slot.injected)
            sendKey(slot.vk, slot.extended, true, "key");
        slot = {};
    }
    std::array<INPUT, std::size(kButtonFlags)> releases{};
    size_t count = 0;
    for (size_t which = 0; which < buttons.size(); ++which) {
        if (!buttons[which])
            continue;
        buttons[which] = false;
        // No move flag, so the button is let go wherever the pointer is.
        releases[count++] = mouseInput(0, 0, 0, kButtonFlags[which].up);
    }
    sendInputs(std::span(releases).first(count), "button release");
    capsLock = GetKeyState(VK_CAPITAL) & 1;
    return capsLock;
}

void WinInput::setSimScale(double scale)
{
    // NaN never equals the stored scale, so it is always told.
    if (scale == simScale)
        return;
    // Used from the next pointer event on, when sendPointer hands it to the mapping.
    simScale = scale;
    logOutput("ChangeSimScale: %g%%", scale * 100);
}

void WinInput::setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    mapping.setMapping(left, top, right, bottom);
}

// Null for a key that is not a modifier, which the caller then handles as an ordinary special key.
WinInput::ModifierSlot* WinInput::slotOf(uint16_t vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return &modifiers[kShiftSlot];
    case VK_LCONTROL:
    case VK_RCONTROL:
        return &modifiers[kControlSlot];
    case VK_LMENU:
    case VK_RMENU:
        return &modifiers[kAltSlot];
    case VK_LWIN:
    case VK_RWIN:
        return &modifiers[kWindowsSlot];
    default:
        return nullptr;
    }
}

void WinInput::specialKeyEvent(uint32_t keysym, const SpecialKey& special, bool down)
{
    if (special.vk == VK_CAPITAL) {
        // The toggle flips on the press; the client's release has nothing left to do.
        if (!down)
            return;
        capsLock = !capsLock;
        INPUT tap[] = {makeKeyInput(VK_CAPITAL, special.extended, false),
                       makeKeyInput(VK_CAPITAL, special.extended, true)};
        sendInputs(tap, "capslock");
        return;
    }
    if (ModifierSlot* slot = slotOf(special.vk)) {
        modifierEvent(*slot, special, down);
        return;
    }
    const bool stickyPress = sticky && down;
    if (stickyPress)
        markModifiersUsed();
    // Kept like a character key's, so that a connection that ends with it down lets go of it.
    if (down)
        heldKeys[keysym] = {special.vk, special.extended};
    else
        heldKeys.erase(keysym);
    sendKey(special.vk, special.extended, !down, "key");
    // Must follow the key's press, so that the latched modifier still applies to it.
    if (stickyPress)
        releaseLatched();
}

// With sticky keys, a tap of Control leaves the slot latched and its key down; the next key press
// is sent under it, then releaseLatched lifts it. If another key comes while Control is still
// down, the slot is marked used and Control's own release lifts it. Without sticky keys, latched
// stays false and press and release pass straight through.
void WinInput::modifierEvent(ModifierSlot& slot, const SpecialKey& special, bool down)
{
    if (down && sticky && slot.latched) {
        // A second tap of a latched modifier lets go of it.
        slot.down = false;
        slot.latched = false;
        if (slot.injected) {
            sendKey(slot.vk, slot.extended, true, "key");
            slot.injected = false;
        }
        return;
    }
    if (down) {
        slot.down = true;
        slot.used = false;
        slot.latched = sticky;
        injectPress(slot, special);
        return;
    }
    // Held while something else happened: it was a chord, not a tap, so it does not stay.
    if (sticky && slot.used && slot.latched)
        slot.latched = false;
    slot.down = false;
    slot.used = false;
    if (slot.latched) {
        injectPress(slot, special);
        return;
    }
    if (slot.injected) {
        sendKey(slot.vk, slot.extended, true, "key");
        slot.injected = false;
    }
}

// Records the key actually sent, so the later release names the same left or right key. A slot
// already injected sends nothing more.
void WinInput::injectPress(ModifierSlot& slot, const SpecialKey& special)
{
    if (slot.injected)
        return;
    sendKey(special.vk, special.extended, false, "key");
    slot.injected = true;
    slot.vk = special.vk;
    slot.extended = special.extended;
}

void WinInput::characterPress(uint32_t keysym)
{
    const std::optional<uint32_t> codePoint = keysymToCodePoint(keysym);
    const std::optional<uint16_t> vk = virtualKeyFor(keysym, codePoint);
    const auto held = heldKeys.find(keysym);
    // The same keysym can map differently once the modifiers change. If 'a' went down as a virtual
    // key under Control and repeats after Control is up, it now goes as Unicode, so the old key is
    // released first or it would stay down.
    if (held != heldKeys.end() && (!vk || held->second.vk != *vk)) {
        sendKey(held->second.vk, held->second.extended, true, "key");
        heldKeys.erase(held);
    }
    if (vk) {
        if (sticky)
            markModifiersUsed();
        // Only virtual keys are recorded; a character sent as Unicode is released by its code
        // point.
        heldKeys[keysym] = {*vk, false};
        sendKey(*vk, false, false, "key");
    } else if (codePoint) {
        if (sticky)
            markModifiersUsed();
        unicode(*codePoint, true);
    } else {
        return;
    }
    if (sticky)
        releaseLatched();
}

// Goes by the recorded key, not by the modifiers held now, so letting go of Control before 'c'
// still releases the key that was pressed.
void WinInput::characterRelease(uint32_t keysym)
{
    const auto held = heldKeys.find(keysym);
    if (held != heldKeys.end()) {
        sendKey(held->second.vk, held->second.extended, true, "key");
        heldKeys.erase(held);
        return;
    }
    if (const std::optional<uint32_t> codePoint = keysymToCodePoint(keysym))
        unicode(*codePoint, false);
}

// With Control, Alt or Windows held the key is a shortcut, which needs the virtual key;
// with Shift alone the layout's key keeps the character as the user would type it; plain
// characters go as Unicode, whatever the layout.
std::optional<uint16_t> WinInput::virtualKeyFor(uint32_t keysym,
                                                std::optional<uint32_t> codePoint) const
{
    const bool command = modifierHeld(modifiers[kControlSlot]) ||
                         modifierHeld(modifiers[kAltSlot]) ||
                         modifierHeld(modifiers[kWindowsSlot]);
    if (command) {
        // Virtual key codes for letters and digits equal their ASCII capitals and digits, so 'c'
        // gives 0x43 whatever the layout. Other characters fall through to the layout lookup.
        if (keysym >= 'a' && keysym <= 'z')
            return uint16_t(keysym - 'a' + 'A');
        if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9'))
            return uint16_t(keysym);
        if (keysym == ' ')
            return uint16_t(VK_SPACE);
    } else if (!modifierHeld(modifiers[kShiftSlot])) {
        return std::nullopt;
    }
    if (!codePoint || *codePoint > kLastBmpCodePoint)
        return std::nullopt;
    // The low byte is the virtual key, the high byte the modifiers it needs: 1 Shift, 2 Control, 4
    // Alt. On a US layout '!' gives 0x0131, which passes as key 0x31; a character that needs AltGr
    // has 6 in the high byte and goes as Unicode instead.
    const auto scan = uint16_t(VkKeyScanW(WCHAR(*codePoint)));
    // Only keys the layout types without Control or Alt; a failed scan has every bit set.
    if ((scan >> 8) > 1)
        return std::nullopt;
    return uint16_t(scan & 0xFF);
}

void WinInput::markModifiersUsed()
{
    for (ModifierSlot& slot : modifiers)
        if (slot.down)
            slot.used = true;
}

// Skips modifiers still physically down, whose own release lifts them. Only key presses call this,
// so pointer and wheel events leave a latch in place.
void WinInput::releaseLatched()
{
    for (ModifierSlot& slot : modifiers) {
        if (!slot.latched || slot.down)
            continue;
        slot.latched = false;
        if (slot.injected) {
            sendKey(slot.vk, slot.extended, true, "key");
            slot.injected = false;
        }
    }
}

void WinInput::sendKey(uint16_t vk, bool extended, bool up, const char* label)
{
    INPUT input = makeKeyInput(vk, extended, up);
    sendInputs({&input, 1}, label);
}

// Move and button travel in one event, so a click lands on its own point. False means the point
// could not be mapped and nothing was sent.
bool WinInput::sendPointer(int32_t x, int32_t y, uint32_t buttonFlags, const char* label)
{
    const std::optional<PointerMapping::Absolute> point = mapping.mapPoint(x, y, simScale);
    if (!point)
        return false;
    INPUT input = mouseInput(point->x, point->y, 0, kAbsoluteMove | buttonFlags);
    sendInputs({&input, 1}, label);
    return true;
}

} // namespace Vonari
