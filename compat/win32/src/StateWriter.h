#pragma once

// The form of the machine's state files (StateFile.h): numbers as 32-bit words, texts as their
// length and UTF-16 units, byte strings as their length and bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace compat {

class StateWriter
{
public:
    void number(uint32_t n) { bytes.append(reinterpret_cast<const char*>(&n), sizeof n); }
    void text(std::u16string_view t)
    {
        number(uint32_t(t.size()));
        bytes.append(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(char16_t));
    }
    void blob(std::string_view b)
    {
        number(uint32_t(b.size()));
        bytes.append(b);
    }

    std::string bytes;
};

} // namespace compat
