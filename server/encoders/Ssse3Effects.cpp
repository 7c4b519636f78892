#include "encoders/Ssse3Lanes.h"

namespace Vonari::ssse3 {

namespace {

// Four pixels a group, one float lane each.
constexpr size_t kEffectGroup = 4;
constexpr size_t kPixelBytes = 4;

// Blue, green and red of four pixels.
struct Channels
{
    __m128 blue;
    __m128 green;
    __m128 red;
};

template <int Byte>
[[gnu::target("ssse3")]] inline __m128 channel(__m128i pixels)
{
    const __m128i pick = _mm_setr_epi8(Byte, -1, -1, -1, Byte + 4, -1, -1, -1, Byte + 8, -1, -1,
                                       -1, Byte + 12, -1, -1, -1);
    return _mm_cvtepi32_ps(_mm_shuffle_epi8(pixels, pick));
}

// Rounded to nearest even by the conversion, then clamped to 0..255 by saturating packs: the
// scalar body's bytes. Values the conversion cannot hold (2^31 and up, infinity) are brought
// down to 255 first; NaN passes the min (it gives its second operand when one is NaN) and
// converts to the lowest integer, which the packs take to 0.
inline __m128i roundedLanes(__m128 value)
{
    return _mm_cvtps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), value));
}

// Rewrites the colour channels of every group of four pixels by transform; byte 3 is kept.
template <typename Transform>
[[gnu::target("ssse3")]] void transformGroups(uint8_t* pixels, size_t groups,
                                              const Transform& transform)
{
    // From B0-3 G0-3 R0-3 X0-3 back to pixels.
    const __m128i interleave =
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (size_t g = 0; g < groups; ++g, pixels += kEffectGroup * 4) {
        const __m128i old = load(pixels);
        const Channels out = transform(Channels{channel<0>(old), channel<1>(old), channel<2>(old)});
        const __m128i blueGreen = _mm_packs_epi32(roundedLanes(out.blue), roundedLanes(out.green));
        const __m128i redFourth = _mm_packs_epi32(roundedLanes(out.red), _mm_srli_epi32(old, 24));
        store(pixels, _mm_shuffle_epi8(_mm_packus_epi16(blueGreen, redFourth), interleave));
    }
}

struct Matrix
{
    __m128 k[12];

    // One output channel from its row of four coefficients, summed in the scalar body's order.
    [[gnu::target("ssse3")]] __m128 row(int first, const Channels& in) const
    {
        const __m128 redGreen =
            _mm_add_ps(_mm_mul_ps(k[first], in.red), _mm_mul_ps(k[first + 1], in.green));
        return _mm_add_ps(_mm_add_ps(redGreen, _mm_mul_ps(k[first + 2], in.blue)), k[first + 3]);
    }

    [[gnu::target("ssse3")]] Channels operator()(const Channels& in) const
    {
        return {row(8, in), row(4, in), row(0, in)};
    }
};

void matrixGroups(uint8_t* pixels, size_t groups, const float k[12])
{
    Matrix matrix;
    for (int i = 0; i < 12; ++i)
        matrix.k[i] = _mm_set1_ps(k[i]);
    transformGroups(pixels, groups, matrix);
}

struct Scale
{
    __m128 red;
    __m128 green;
    __m128 blue;

    [[gnu::target("ssse3")]] Channels operator()(const Channels& in) const
    {
        return {_mm_mul_ps(in.blue, blue), _mm_mul_ps(in.green, green), _mm_mul_ps(in.red, red)};
    }
};

void scaleGroups(uint8_t* pixels, size_t groups, float kR, float kG, float kB)
{
    transformGroups(pixels, groups, Scale{_mm_set1_ps(kR), _mm_set1_ps(kG), _mm_set1_ps(kB)});
}

} // namespace

void colorMatrixRow(uint8_t* pixels, size_t n, const float k[12])
{
    using lanes::inPlaceGroups;
    inPlaceGroups<kEffectGroup, kPixelBytes, matrixGroups, scalar::colorMatrixRow>(pixels, n, k);
}

void scaleChannelsRow(uint8_t* pixels, size_t n, float kR, float kG, float kB)
{
    using lanes::inPlaceGroups;
    inPlaceGroups<kEffectGroup, kPixelBytes, scaleGroups, scalar::scaleChannelsRow>(pixels, n, kR, kG,
                                                                              kB);
}

} // namespace Vonari::ssse3
