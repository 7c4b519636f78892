#include "encoders/Avx2Lanes.h"

namespace Vonari::avx2 {

namespace {

// Eight pixels a vector.
constexpr size_t kGroup = kVectorBytes / 4;

[[gnu::target("avx2")]] void swapVectors(const uint8_t* src, uint8_t* dst, size_t vectors)
{
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
                                          1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    // Each vector is loaded before it is stored, so src may be dst.
    for (size_t v = 0; v < vectors; ++v, src += kVectorBytes, dst += kVectorBytes)
        store(dst, _mm256_shuffle_epi8(load(src), swap));
}

// The shuffle that spreads the fourth byte of pixels First and First + 1 of each 128-bit lane
// over the four 16-bit lanes of each pixel, as the byte unpacks lay the pixels out.
template <int First>
[[gnu::target("avx2")]] inline __m256i spreadAlpha()
{
    constexpr char a = char(4 * First + 3);
    constexpr char b = char(4 * First + 7);
    return _mm256_setr_epi8(a, -1, a, -1, a, -1, a, -1, b, -1, b, -1, b, -1, b, -1, a, -1, a, -1,
                            a, -1, a, -1, b, -1, b, -1, b, -1, b, -1);
}

// Two pixels of each 128-bit lane of dst in 16-bit lanes times their layer's transparency
// 255 - a, divided by 255 without a division: for every product x of two bytes, the high half
// of (x + 1) x 257 is the scalar body's (x + (x >> 8) + 1) >> 8.
[[gnu::target("avx2")]] inline __m256i underneath(__m256i dstPixels, __m256i transparency)
{
    const __m256i x = _mm256_mullo_epi16(dstPixels, transparency);
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_set1_epi16(257));
}

[[gnu::target("avx2")]] void blendVectors(const uint8_t* layer, uint8_t* dst, size_t vectors)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi16(255);
    const __m256i lowAlpha = spreadAlpha<0>();
    const __m256i highAlpha = spreadAlpha<2>();
    const __m256i fourthBytes = _mm256_set1_epi32(int(0xFF000000));
    for (size_t v = 0; v < vectors; ++v, layer += kVectorBytes, dst += kVectorBytes) {
        const __m256i source = load(layer);
        const __m256i under = load(dst);
        const __m256i kept = _mm256_packus_epi16(
            underneath(_mm256_unpacklo_epi8(under, zero),
                       _mm256_sub_epi16(opaque, _mm256_shuffle_epi8(source, lowAlpha))),
            underneath(_mm256_unpackhi_epi8(under, zero),
                       _mm256_sub_epi16(opaque, _mm256_shuffle_epi8(source, highAlpha))));
        // The saturating add is the scalar body's min(255, s + ...); byte 3 stays the
        // destination's.
        const __m256i blended = _mm256_adds_epu8(source, kept);
        store(dst, _mm256_blendv_epi8(blended, under, fourthBytes));
    }
}

} // namespace

void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kGroup, 4, 4, swapVectors, scalar::swapRedBlue>(src, dst, n);
}

void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n)
{
    inGroups<kGroup, 4, 4, blendVectors, scalar::blendOverBGRA>(layer, dst, n);
}

} // namespace Vonari::avx2
