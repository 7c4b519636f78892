#pragma once

#include <cstdint>
#include <optional>

namespace Vonari {

// A keysym of 0xFF00 to 0xFFFF that is sent as a virtual key of its own.
struct SpecialKey
{
    uint16_t vk = 0;
    bool extended = false;
    bool present = false;
};

// Absent for a keysym outside 0xFF00 to 0xFFFF or without an entry.
SpecialKey specialKey(uint32_t keysym);

// Latin-1 keysyms are their own code point, the 0x1000000 range carries it in its low 24 bits,
// and a few legacy keysyms are paired with theirs; any other keysym has none.
std::optional<uint32_t> keysymToCodePoint(uint32_t keysym);

} // namespace Vonari
