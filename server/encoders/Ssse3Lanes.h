#pragma once

#include "encoders/KernelBodies.h"

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

// Helpers of the SSSE3 kernel bodies (encoders/Ssse3*.cpp), and only of them. A helper that
// uses an SSSE3 instruction carries the target attribute itself, so that nothing compiled for
// SSSE3 is ever reached from code built for the SSE2 baseline.
namespace Vonari::ssse3 {

inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The vector body Groups over the whole groups of Group pixels, then the scalar body over the
// pixels left, so the tail gives the scalar bytes by construction. Groups takes the number of
// groups; both take extra after the pixel count.
template <size_t Group, size_t InBytes, size_t OutBytes, auto Groups, auto Scalar,
          typename... Extra>
void inGroups(const uint8_t* src, uint8_t* dst, size_t n, const Extra&... extra)
{
    const size_t groups = n / Group;
    const size_t done = groups * Group;
    Groups(src, dst, groups, extra...);
    Scalar(src + done * InBytes, dst + done * OutBytes, n - done, extra...);
}

} // namespace Vonari::ssse3
