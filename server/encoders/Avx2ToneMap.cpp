#include "encoders/Avx2Lanes.h"
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <array>

namespace Vonari::avx2 {

namespace {

// Eight pixels a group, one float lane each.
constexpr size_t kToneGroup = 8;

// Eight half floats, one in the low 16 bits of each 32-bit lane, to linear light as the scalar
// body reads them: infinities, NaNs and negative values give 0.
[[gnu::target("avx2")]] inline __m256 linearFromHalves(__m256i halves)
{
    // Negative halves, infinities and NaNs all lie above the largest finite positive one.
    const __m256i invalid = _mm256_cmpgt_epi32(halves, _mm256_set1_epi32(0x7BFF));
    const __m256i subnormal = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x0400), halves);
    // A normal half's exponent and mantissa move up to a float's, the bias raised from 15 to 127.
    const __m256 normal = _mm256_castsi256_ps(
        _mm256_add_epi32(_mm256_slli_epi32(halves, 13), _mm256_set1_epi32((127 - 15) << 23)));
    // A subnormal half is its mantissa times 2^-24, exact in a float.
    const __m256 tiny = _mm256_mul_ps(_mm256_cvtepi32_ps(halves), _mm256_set1_ps(0x1p-24f));
    return _mm256_andnot_ps(_mm256_castsi256_ps(invalid),
                            _mm256_blendv_ps(normal, tiny, _mm256_castsi256_ps(subnormal)));
}

// The encode table with three bytes after its end, so that a 4-byte gather at any index stays
// inside it; the byte at the index is the lowest of the four.
using PaddedTable = std::array<uint8_t, 4096 + 3>;

const PaddedTable& paddedEncodeTable()
{
    static const PaddedTable padded = [] {
        PaddedTable table{};
        const std::array<uint8_t, 4096>& encode = srgbEncodeTable();
        std::copy(encode.begin(), encode.end(), table.begin());
        return table;
    }();
    return padded;
}

// Table indices of eight channel values c of 0 or more: min((int)(min(1, c) x 4096), 4095).
// Scaling by 4,096 is exact, so min(1, c) x 4,096 is min(4,096, c x 4,096), and one minimum
// at 4,095 before the truncating conversion covers both.
[[gnu::target("avx2")]] inline __m256i tableIndices(__m256 c)
{
    return _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_mul_ps(c, _mm256_set1_ps(4096.0f)), _mm256_set1_ps(4095.0f)));
}

[[gnu::target("avx2")]] void toneMapGroups(const uint64_t* src, uint8_t* dst, size_t groups)
{
    const PaddedTable& table = paddedEncodeTable();
    const __m256i lowHalves = _mm256_set1_epi32(0xFFFF);
    for (size_t group = 0; group < groups; ++group, src += kToneGroup, dst += kToneGroup * 4) {
        // Each pixel's red and green halves in one 32-bit lane and its blue and alpha in
        // another; a shuffle within each 128-bit lane takes them from four pixels of each load,
        // which leaves the lanes holding pixels 0, 1, 4, 5, 2, 3, 6, 7. The store puts them back.
        const __m256 low = _mm256_castsi256_ps(load(reinterpret_cast<const uint8_t*>(src)));
        const __m256 high = _mm256_castsi256_ps(load(reinterpret_cast<const uint8_t*>(src + 4)));
        const __m256i redGreen = _mm256_castps_si256(_mm256_shuffle_ps(low, high, 0x88));
        const __m256i blueAlpha = _mm256_castps_si256(_mm256_shuffle_ps(low, high, 0xDD));
        __m256 r = linearFromHalves(_mm256_and_si256(redGreen, lowHalves));
        __m256 g = linearFromHalves(_mm256_srli_epi32(redGreen, 16));
        __m256 b = linearFromHalves(_mm256_and_si256(blueAlpha, lowHalves));

        // The scalar body's operations in its order, so that every lane rounds the same way.
        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.2126f), r),
                                                     _mm256_mul_ps(_mm256_set1_ps(0.7152f), g)),
                                       _mm256_mul_ps(_mm256_set1_ps(0.0722f), b));
        const __m256 numerator = _mm256_mul_ps(
            y, _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(2.51f), y), _mm256_set1_ps(0.03f)));
        const __m256 denominator = _mm256_add_ps(
            _mm256_mul_ps(y, _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(2.43f), y),
                                           _mm256_set1_ps(0.59f))),
            _mm256_set1_ps(0.14f));
        const __m256 tone = _mm256_min_ps(
            _mm256_max_ps(_mm256_div_ps(numerator, denominator), _mm256_setzero_ps()),
            _mm256_set1_ps(1.0f));
        // Lanes too dark to divide by stay black; their quotients are dropped here. The
        // channels' minimum at 1 is the table index's own (tableIndices).
        const __m256 lit = _mm256_cmp_ps(y, _mm256_set1_ps(1e-8f), _CMP_GT_OQ);
        r = _mm256_and_ps(lit, _mm256_div_ps(_mm256_mul_ps(r, tone), y));
        g = _mm256_and_ps(lit, _mm256_div_ps(_mm256_mul_ps(g, tone), y));
        b = _mm256_and_ps(lit, _mm256_div_ps(_mm256_mul_ps(b, tone), y));

        // Each channel's byte gathered into the lowest byte of its lane, then moved to its
        // place in the pixel; byte 3 is 255.
        const auto* base = reinterpret_cast<const int*>(table.data());
        const __m256i blue = _mm256_i32gather_epi32(base, tableIndices(b), 1);
        const __m256i green = _mm256_i32gather_epi32(base, tableIndices(g), 1);
        const __m256i red = _mm256_i32gather_epi32(base, tableIndices(r), 1);
        const __m256i lowest = _mm256_set1_epi32(0xFF);
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(blue, lowest),
                            _mm256_slli_epi32(_mm256_and_si256(green, lowest), 8)),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(red, lowest), 16),
                            _mm256_set1_epi32(int(0xFF000000))));
        store(dst, _mm256_permute4x64_epi64(pixels, 0xD8));
    }
}

} // namespace

void halfFloatToSrgb(const uint64_t* src, uint8_t* dst, size_t n)
{
    inGroups<kToneGroup, 1, 4, toneMapGroups, scalar::halfFloatToSrgb>(src, dst, n);
}

} // namespace Vonari::avx2
