/*
 * Takes values off the front of a byte view in the order they were written. Each success shortens
 * the view, and done tells whether anything is left over. The view owns nothing, so the bytes must
 * outlive the reader.
 */
#pragma once

// Reads what a StateWriter wrote; each read is false once the bytes run out or do not fit.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace compat {

class StateReader
{
public:
    explicit StateReader(std::string_view bytes) : rest(bytes) {}

    bool number(uint32_t& n) { return take(&n, sizeof n); }
    bool text(std::u16string& t)
    {
        uint32_t units = 0;
        // Dividing avoids the overflow a multiplication could bring, and checking before resize
        // keeps a bad count from allocating memory.
        if (!number(units) || units > rest.size() / sizeof(char16_t))
            return false;
        t.resize(units);
        return take(t.data(), units * sizeof(char16_t));
    }
    bool blob(std::string& b)
    {
        uint32_t size = 0;
        if (!number(size) || size > rest.size())
            return false;
        b.assign(rest.substr(0, size));
        rest.remove_prefix(size);
        return true;
    }
    bool done() const { return rest.empty(); }

private:
    bool take(void* out, size_t size)
    {
        if (rest.size() < size)
            return false;
        // Copied bytewise, as a number after an odd-sized blob is not aligned.
        std::memcpy(out, rest.data(), size);
        rest.remove_prefix(size);
        return true;
    }

    std::string_view rest;
};

} // namespace compat
