#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// Helpers of the vector kernel bodies (encoders/Sse2*.cpp, Ssse3*.cpp, Avx2*.cpp), and only of
// them. Everything here is SSE2, which every x86-64 processor has, so baseline code may call it.
namespace Vonari::lanes {

inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The vector body Groups over the whole groups of Group units, then the scalar body over the
// units left, so the tail gives the scalar result by construction. A unit is InSize source and
// OutSize destination elements (bytes, for byte pointers). Groups takes the number of groups;
// both take extra after the unit count.
template <size_t Group, size_t InSize, size_t OutSize, auto Groups, auto Scalar, typename In,
          typename Out, typename... Extra>
void inGroups(const In* src, Out* dst, size_t n, const Extra&... extra)
{
    const size_t groups = n / Group;
    const size_t done = groups * Group;
    Groups(src, dst, groups, extra...);
    Scalar(src + done * InSize, dst + done * OutSize, n - done, extra...);
}

// The same for a body that works in place on units of UnitBytes bytes.
template <size_t Group, size_t UnitBytes, auto Groups, auto Scalar, typename... Extra>
void inPlaceGroups(uint8_t* units, size_t n, const Extra&... extra)
{
    const size_t groups = n / Group;
    const size_t done = groups * Group;
    Groups(units, groups, extra...);
    Scalar(units + done * UnitBytes, n - done, extra...);
}

} // namespace Vonari::lanes
