#pragma once

#include <windows.h>
#include <winuser.h>

#include <cstdint>

namespace Vonari {

// A keyboard record for the virtual key, with its scan code in the calling thread's keyboard
// layout. The scan codes of the 256 virtual keys are looked up once per thread and layout.
INPUT makeKeyInput(uint16_t vk, bool extended, bool up);

// A Unicode character's record; the code point is one UTF-16 unit.
INPUT makeUnicodeInput(uint16_t unit, bool up);

} // namespace Vonari
