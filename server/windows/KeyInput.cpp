/*
 * Fills keyboard INPUT records, either for a virtual key with its scan code or for one UTF-16
 * unit. Scan codes come from a table per thread, rebuilt when the thread's layout is not the one
 * it was built for.
 */
#include "windows/KeyInput.h"

#include <array>

namespace Vonari {
namespace {

// Filled for one layout; a thread whose layout changed refills it on its next key.
struct ScanCodeCache
{
    bool filled = false;
    HKL layout = nullptr;
    std::array<uint16_t, 256> codes{};
};

uint16_t scanCode(uint16_t vk)
{
    // A key above 0xFF has no slot in the table, so it is looked up directly; this also keeps the
    // index below in range.
    if (vk > 0xFF)
        return uint16_t(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    thread_local ScanCodeCache cache;
    const HKL layout = GetKeyboardLayout(0);
    if (!cache.filled || cache.layout != layout) {
        for (UINT key = 0; key < cache.codes.size(); ++key)
            cache.codes[key] = uint16_t(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        cache.layout = layout;
        cache.filled = true;
    }
    return cache.codes[vk];
}

} // namespace

INPUT makeKeyInput(uint16_t vk, bool extended, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scanCode(vk);
    input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

INPUT makeUnicodeInput(uint16_t unit, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    // With KEYEVENTF_UNICODE the unit travels in wScan and wVk has to be 0, as the zeroed record
    // leaves it.
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

} // namespace Vonari
