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

// One channel of a 16-bit format, for eight frame pixels in 16-bit lanes each holding a frame
// byte c as c x 256: the multiplier that rounds c to the channel's maximum
// (roundingMultiplier), in every lane, and the channel's shift.
struct RoundedField
{
    __m128i multiplier;
    __m128i shift;
};

// With M = min(257 max + max / 128, 65535) and a maximum of up to 255, ((c x 256 x M) >> 16 +
// 128) >> 8 is (c x max + 127) / 255, the nearest step, for every frame byte c: one multiply
// where dividing by 255 would take two, and no sum leaves 16 bits.
inline uint16_t roundingMultiplier(uint32_t max)
{
    return uint16_t(std::min<uint32_t>(257 * max + max / 128, 65535));
}

// Whether every maximum of a 16-bit format stays below 128, which keeps (c x 256 x M) >> 16
// below 32,768: small enough for a signed multiply to round it.
inline bool roundsNarrowMaxima(const PixelFormat& format)
{
    return format.redMax < 128 && format.greenMax < 128 && format.blueMax < 128;
}

inline RoundedField roundedField(const ChannelField& field)
{
    return {_mm_set1_epi16(short(roundingMultiplier(field.max))), _mm_cvtsi32_si128(field.shift)};
}

// Calls the body of a 16-bit rounding kernel made for the format's byte order and maxima:
// little- or big-endian, each with wide or narrow maxima (roundsNarrowMaxima).
template <auto LittleWide, auto LittleNarrow, auto BigWide, auto BigNarrow>
void withRoundingCase(const uint8_t* src, uint8_t* dst, size_t groups, const PixelFormat& format)
{
    const bool narrow = roundsNarrowMaxima(format);
    if (format.bigEndian != 0)
        (narrow ? BigNarrow : BigWide)(src, dst, groups, format);
    else
        (narrow ? LittleNarrow : LittleWide)(src, dst, groups, format);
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
