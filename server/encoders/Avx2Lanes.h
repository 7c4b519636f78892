#pragma once

#include "encoders/KernelBodies.h"
#include "encoders/KernelLanes.h"

#include <immintrin.h>

// Helpers of the AVX2 kernel bodies (encoders/Avx2*.cpp), and only of them. Every function that
// uses an AVX instruction carries the target attribute itself, so that nothing compiled for AVX2
// is ever reached from code built for the SSE2 baseline; none is a lambda, which would not
// inherit the attribute of the function around it.
namespace Vonari::avx2 {

using lanes::inGroups;
using lanes::inPlaceGroups;

inline constexpr size_t kVectorBytes = 32;

[[gnu::target("avx2")]] inline __m256i load(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2")]] inline void store(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

} // namespace Vonari::avx2
