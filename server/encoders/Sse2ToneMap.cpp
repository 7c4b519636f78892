#include "encoders/ColorSIMD.h"
#include "encoders/KernelBodies.h"
#include "encoders/KernelLanes.h"

#include <cstring>

namespace Vonari::sse2 {

namespace {

// Four pixels a group, one float lane each.
constexpr size_t kToneGroup = 4;

// Four half floats, one in the low 16 bits of each 32-bit lane, to linear light as the scalar
// body reads them: infinities, NaNs and negative values give 0.
__m128 linearFromHalves(__m128i halves)
{
    // Negative halves, infinities and NaNs all lie above the largest finite positive one.
    const __m128i invalid = _mm_cmpgt_epi32(halves, _mm_set1_epi32(0x7BFF));
    const __m128 normal = _mm_castsi128_ps(_mm_cmpgt_epi32(halves, _mm_set1_epi32(0x03FF)));
    // A normal half's exponent and mantissa move up to a float's, the bias raised from 15 to 127.
    const __m128 normalValue = _mm_castsi128_ps(
        _mm_add_epi32(_mm_slli_epi32(halves, 13), _mm_set1_epi32((127 - 15) << 23)));
    // A subnormal half is its mantissa times 2^-24, exact in a float.
    const __m128 tiny = _mm_mul_ps(_mm_cvtepi32_ps(halves), _mm_set1_ps(0x1p-24f));
    // SSE2 has no blend: each lane keeps the one value its masks allow, none when invalid.
    return _mm_or_ps(_mm_and_ps(_mm_andnot_ps(_mm_castsi128_ps(invalid), normal), normalValue),
                     _mm_andnot_ps(normal, tiny));
}

// Table indices of four channel values c of 0 or more: min((int)(min(1, c) x 4096), 4095).
// Scaling by 4,096 is exact, so min(1, c) x 4,096 is min(4,096, c x 4,096), and one minimum
// at 4,095 before the truncating conversion covers both.
__m128i tableIndices(__m128 c)
{
    return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(c, _mm_set1_ps(4096.0f)), _mm_set1_ps(4095.0f)));
}

void toneMapGroups(const uint64_t* src, uint8_t* dst, size_t groups)
{
    const std::array<uint8_t, 4096>& table = srgbEncodeTable();
    const __m128i lowHalves = _mm_set1_epi32(0xFFFF);
    for (size_t group = 0; group < groups; ++group, src += kToneGroup, dst += kToneGroup * 4) {
        // Two pixels a load, four halves each: each pixel's red and green in one 32-bit lane
        // and its blue and alpha in another, which one shuffle each gathers in pixel order.
        const __m128 first = _mm_castsi128_ps(lanes::load(reinterpret_cast<const uint8_t*>(src)));
        const __m128 second =
            _mm_castsi128_ps(lanes::load(reinterpret_cast<const uint8_t*>(src + 2)));
        const __m128i redGreen = _mm_castps_si128(_mm_shuffle_ps(first, second, 0x88));
        const __m128i blueAlpha = _mm_castps_si128(_mm_shuffle_ps(first, second, 0xDD));
        __m128 r = linearFromHalves(_mm_and_si128(redGreen, lowHalves));
        __m128 g = linearFromHalves(_mm_srli_epi32(redGreen, 16));
        __m128 b = linearFromHalves(_mm_and_si128(blueAlpha, lowHalves));

        // The scalar body's operations in its order, so that every lane rounds the same way.
        const __m128 y = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.2126f), r), _mm_mul_ps(_mm_set1_ps(0.7152f), g)),
            _mm_mul_ps(_mm_set1_ps(0.0722f), b));
        const __m128 numerator =
            _mm_mul_ps(y, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.51f), y), _mm_set1_ps(0.03f)));
        const __m128 denominator = _mm_add_ps(
            _mm_mul_ps(y, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.43f), y), _mm_set1_ps(0.59f))),
            _mm_set1_ps(0.14f));
        const __m128 tone =
            _mm_min_ps(_mm_max_ps(_mm_div_ps(numerator, denominator), _mm_setzero_ps()),
                       _mm_set1_ps(1.0f));
        // Lanes too dark to divide by stay black; their quotients are dropped here. The
        // channels' minimum at 1 is the table index's own (tableIndices).
        const __m128 lit = _mm_cmpgt_ps(y, _mm_set1_ps(1e-8f));
        r = _mm_and_ps(lit, _mm_div_ps(_mm_mul_ps(r, tone), y));
        g = _mm_and_ps(lit, _mm_div_ps(_mm_mul_ps(g, tone), y));
        b = _mm_and_ps(lit, _mm_div_ps(_mm_mul_ps(b, tone), y));

        alignas(16) int32_t index[3][kToneGroup];
        _mm_store_si128(reinterpret_cast<__m128i*>(index[0]), tableIndices(b));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[1]), tableIndices(g));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[2]), tableIndices(r));
        for (size_t p = 0; p < kToneGroup; ++p) {
            const uint32_t pixel = uint32_t(table[size_t(index[0][p])])
                | uint32_t(table[size_t(index[1][p])]) << 8
                | uint32_t(table[size_t(index[2][p])]) << 16 | 0xFF000000u;
            std::memcpy(dst + 4 * p, &pixel, 4);
        }
    }
}

} // namespace

void halfFloatToSrgb(const uint64_t* src, uint8_t* dst, size_t n)
{
    lanes::inGroups<kToneGroup, 1, 4, toneMapGroups, scalar::halfFloatToSrgb>(src, dst, n);
}

} // namespace Vonari::sse2
