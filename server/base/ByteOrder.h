#pragma once

#include <QtEndian>

#include <bit>
#include <concepts>
#include <type_traits>

namespace Vonari {

// An integer's bytes in an order chosen at run time (a link's, a client pixel format's),
// whatever the host's own. A signed value travels as the bits of its unsigned counterpart.
template <std::integral T>
void storeInOrder(T value, void* out, std::endian order)
{
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    if (order == std::endian::little)
        qToLittleEndian(bits, out);
    else
        qToBigEndian(bits, out);
}

template <std::integral T>
T loadInOrder(const void* in, std::endian order)
{
    using Bits = std::make_unsigned_t<T>;
    return static_cast<T>(order == std::endian::little ? qFromLittleEndian<Bits>(in)
                                                       : qFromBigEndian<Bits>(in));
}

} // namespace Vonari
