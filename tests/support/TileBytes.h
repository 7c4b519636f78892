#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Vonari {

// Expected encoder output, built from its parts.
using Bytes = std::vector<uint8_t>;

// A pixel value's bytes lowest first, as a little-endian client format stores it.
inline Bytes px(uint32_t value, int size = 4)
{
    Bytes bytes;
    for (int i = 0; i < size; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace Vonari
