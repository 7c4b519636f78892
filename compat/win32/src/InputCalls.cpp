// Synthetic input: SendInput with its log, the key state it leaves and the pointer it moves.

#include "Failures.h"
#include "KeyboardLayouts.h"

#include <errhandlingapi.h>
#include <sim/Input.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// A one-shot cap on SendInput, armed by limitNextSendInput: how many records get through, and the
// error set when that cuts a batch short.
struct Limit
{
    UINT taken;
    DWORD error;
};

struct InputState
{
    std::vector<sim::InjectedInput> log;
    // Numbers the calls that pass the parameter checks, from 1, so log entries of one batch share
    // a number.
    unsigned calls = 0;
    std::optional<Limit> limit;
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    POINT cursor{};
};

// Guards everything inputState() returns; callers take it before they touch the state.
std::mutex inputLock;

InputState& inputState()
{
    static InputState input;
    return input;
}

// Refuses what Windows refuses: a Unicode character with a virtual key, both wheels at once.
bool acceptable(const INPUT& input)
{
    switch (input.type) {
    case INPUT_KEYBOARD:
        return !(input.ki.dwFlags & KEYEVENTF_UNICODE) || input.ki.wVk == 0;
    case INPUT_MOUSE:
        return (input.mi.dwFlags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL)) !=
               (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL);
    case INPUT_HARDWARE:
        return true;
    default:
        return false;
    }
}

void press(InputState& input, uint8_t vk, bool down)
{
    // A repeated down of a held key leaves the toggle alone: down, down, up, down flips it twice,
    // back to where it began.
    if (down && !input.down[vk])
        input.toggled[vk] = !input.toggled[vk];
    input.down[vk] = down;
}

// Normalised 0..65535 over the area, as Windows scales an absolute move.
LONG fromNormalised(LONG value, int origin, int extent)
{
    // The product is taken in 64 bits because 65535 times an extent above 32768 overflows 32. With
    // origin 0 and extent 1920, 32768 gives 960 and 65535 gives 1919, the last pixel.
    return LONG(origin + (int64_t(value) * extent >> 16));
}

void moveCursor(InputState& input, const MOUSEINPUT& mouse)
{
    if (!(mouse.dwFlags & MOUSEEVENTF_MOVE))
        return;
    if (!(mouse.dwFlags & MOUSEEVENTF_ABSOLUTE)) {
        input.cursor.x += mouse.dx;
        input.cursor.y += mouse.dy;
        return;
    }
    if (mouse.dwFlags & MOUSEEVENTF_VIRTUALDESK) {
        // The virtual desktop's origin is negative when a monitor lies left of or above the
        // primary one, so it is added after scaling.
        input.cursor = {
            fromNormalised(mouse.dx, GetSystemMetrics(SM_XVIRTUALSCREEN),
                           GetSystemMetrics(SM_CXVIRTUALSCREEN)),
            fromNormalised(mouse.dy, GetSystemMetrics(SM_YVIRTUALSCREEN),
                           GetSystemMetrics(SM_CYVIRTUALSCREEN))};
        return;
    }
    input.cursor = {fromNormalised(mouse.dx, 0, GetSystemMetrics(SM_CXSCREEN)),
                    fromNormalised(mouse.dy, 0, GetSystemMetrics(SM_CYSCREEN))};
}

struct ButtonFlags
{
    DWORD down;
    DWORD up;
    uint8_t vk;
};

constexpr ButtonFlags kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_LBUTTON},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_RBUTTON},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, VK_MBUTTON},
};

void apply(InputState& input, const INPUT& record)
{
    if (record.type == INPUT_KEYBOARD) {
        // A Unicode character goes to the focused window as a packet; no key stays down.
        if (!(record.ki.dwFlags & KEYEVENTF_UNICODE))
            press(input, uint8_t(record.ki.wVk), !(record.ki.dwFlags & KEYEVENTF_KEYUP));
        return;
    }
    if (record.type != INPUT_MOUSE)
        return;
    moveCursor(input, record.mi);
    for (const ButtonFlags& button : kButtons) {
        if (record.mi.dwFlags & button.down)
            press(input, button.vk, true);
        // Tested after the down flag, so a record with both flags is a full click: the button ends
        // up released, with its toggle flipped if it was up before.
        if (record.mi.dwFlags & button.up)
            press(input, button.vk, false);
    }
}

} // namespace

UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize)
{
    if (compat::failsByInjection("SendInput"))
        return 0;
    if (cbSize != int(sizeof(INPUT)) || (pInputs == nullptr && cInputs != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(inputLock);
    InputState& input = inputState();
    const unsigned call = ++input.calls;
    UINT taken = cInputs;
    DWORD error = ERROR_SUCCESS;
    if (input.limit) {
        taken = std::min(taken, input.limit->taken);
        error = input.limit->error;
        // Used up by this call even when the whole batch fits within it, in which case it causes
        // no error.
        input.limit.reset();
    }
    for (UINT i = 0; i < taken; ++i) {
        if (!acceptable(pInputs[i])) {
            // Stops at the first refused record; those before it stay applied and logged. With a
            // bad third record of five, the call returns 2, and this error replaces the limit's.
            taken = i;
            error = ERROR_INVALID_PARAMETER;
            break;
        }
        apply(input, pInputs[i]);
        input.log.push_back({call, pInputs[i]});
    }
    if (taken < cInputs)
        SetLastError(error);
    return taken;
}

SHORT WINAPI GetKeyState(int nVirtKey)
{
    if (nVirtKey < 0 || nVirtKey > 0xFF)
        return 0;
    std::lock_guard guard(inputLock);
    const InputState& input = inputState();
    // A key both down and toggled gives 0x8001, which is negative as a SHORT, so a caller can test
    // the sign for down.
    return SHORT((input.down[nVirtKey] ? 0x8000 : 0) | (input.toggled[nVirtKey] ? 1 : 0));
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
{
    if (lpPoint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(inputLock);
    *lpPoint = inputState().cursor;
    return TRUE;
}

namespace sim {

std::vector<InjectedInput> injectedInputs()
{
    std::lock_guard guard(inputLock);
    return inputState().log;
}

void clearInjectedInputs()
{
    std::lock_guard guard(inputLock);
    // Only the log goes: held keys, toggles, the pointer, a pending limit and the call count stay,
    // so later entries carry on the numbering.
    inputState().log.clear();
}

void limitNextSendInput(UINT taken, DWORD error)
{
    std::lock_guard guard(inputLock);
    inputState().limit = Limit{taken, error};
}

std::vector<BYTE> keysDown()
{
    std::lock_guard guard(inputLock);
    std::vector<BYTE> keys;
    for (size_t vk = 0; vk < inputState().down.size(); ++vk)
        if (inputState().down[vk])
            keys.push_back(BYTE(vk));
    return keys;
}

void resetInput()
{
    {
        std::lock_guard guard(inputLock);
        inputState() = InputState{};
    }
    // Called once inputLock is released, since the layouts have a lock of their own and the two
    // need not nest.
    compat::resetKeyboardLayouts();
}

} // namespace sim
