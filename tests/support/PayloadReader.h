#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Vonari {

// A payload's bytes as a client's decoder reads them, front to back, each take checked against
// the end.
struct PayloadReader
{
    std::span<const uint8_t> bytes;
    size_t at = 0;

    bool take(size_t count, std::span<const uint8_t>& out)
    {
        if (count > bytes.size() - at)
            return false;
        out = bytes.subspan(at, count);
        at += count;
        return true;
    }

    bool takeByte(uint8_t& out)
    {
        if (at == bytes.size())
            return false;
        out = bytes[at++];
        return true;
    }

    bool atEnd() const { return at == bytes.size(); }
};

} // namespace Vonari
