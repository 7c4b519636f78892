#pragma once

#include "encoders/ChannelFields.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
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

// The shuffle control that makes each of four frame pixels a pixel of a format whose channels
// fill whole bytes (channelsFillBytes), in its byte order; a negative byte clears its byte.
inline __m128i wholeByteShuffle(const PixelFormat& format)
{
    // The first pixel's four control bytes, then each pixel's own four bytes further on: a
    // cleared byte (0x80) stays cleared, as its top bit stays set.
    const std::array<int8_t, 4> sources = wholeByteSources(format);
    uint32_t firstPixel = 0;
    for (size_t b = 0; b < 4; ++b)
        firstPixel |= uint32_t(sources[b] < 0 ? 0x80 : sources[b]) << (8 * b);
    return _mm_add_epi8(_mm_set1_epi32(int(firstPixel)),
                        _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C));
}

// One channel of a 16-bit format over eight frame pixels, one 16-bit lane each: the byte
// shuffles that gather its frame byte from the first and from the second four pixels, its
// maximum in every lane, and its shift.
struct RoundedField
{
    __m128i fromFirst;
    __m128i fromSecond;
    __m128i max;
    __m128i shift;
};

inline RoundedField roundedField(const ChannelField& field)
{
    alignas(16) int8_t gather[2][16];
    std::fill(&gather[0][0], &gather[0][0] + 32, int8_t(-1));
    for (int pixel = 0; pixel < 4; ++pixel) {
        gather[0][2 * pixel] = int8_t(4 * pixel + field.frameByte);
        gather[1][8 + 2 * pixel] = int8_t(4 * pixel + field.frameByte);
    }
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(gather[0])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(gather[1])),
            _mm_set1_epi16(short(field.max)), _mm_cvtsi32_si128(field.shift)};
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
    // A scalar body may set itself up before its loop; a row of whole groups needs none of it.
    if (done < n)
        Scalar(src + done * InSize, dst + done * OutSize, n - done, extra...);
}

// The same for a body that works in place on units of UnitBytes bytes.
template <size_t Group, size_t UnitBytes, auto Groups, auto Scalar, typename... Extra>
void inPlaceGroups(uint8_t* units, size_t n, const Extra&... extra)
{
    const size_t groups = n / Group;
    const size_t done = groups * Group;
    Groups(units, groups, extra...);
    if (done < n)
        Scalar(units + done * UnitBytes, n - done, extra...);
}

} // namespace Vonari::lanes
