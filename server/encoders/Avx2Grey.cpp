#include "encoders/Avx2Lanes.h"

namespace Vonari::avx2 {

namespace {

// Thirty-two pixels a group: four loads of eight.
constexpr size_t kGreyGroup = 32;

// Sixteen pixels to sixteen 16-bit levels, one functor per rule. The multiply-adds and packs
// work within 128-bit lanes, so the levels come in the pixel order 0-3, 8-11, 4-7, 12-15; the
// group's last step puts them back.

// B + 2G + R of sixteen frame pixels: the bytes times 1, 2, 1, 0 added in pairs, then the pairs
// added by multiplying them by 1, cheaper than a horizontal add.
[[gnu::target("avx2")]] inline __m256i greySums(const uint8_t* src)
{
    const __m256i weights = _mm256_set1_epi32(0x00010201);
    const __m256i ones = _mm256_set1_epi16(1);
    return _mm256_packs_epi32(
        _mm256_madd_epi16(_mm256_maddubs_epi16(load(src), weights), ones),
        _mm256_madd_epi16(_mm256_maddubs_epi16(load(src + kVectorBytes), weights), ones));
}

// (77 R + 150 G + 29 B) >> 8, with red in byte RedByte and blue across from it; the weights as
// the SSSE3 body splits them, so that no pair saturates.
template <int RedByte>
struct Luma
{
    [[gnu::target("avx2")]] __m256i operator()(const uint8_t* src) const
    {
        constexpr char kRed = RedByte;
        constexpr char kBlue = 2 - RedByte;
        const __m256i order = _mm256_broadcastsi128_si256(
            _mm_setr_epi8(kBlue, 1, kRed, 1, kBlue + 4, 5, kRed + 4, 5, kBlue + 8, 9, kRed + 8, 9,
                          kBlue + 12, 13, kRed + 12, 13));
        const __m256i weights = _mm256_set1_epi32(51 << 24 | 77 << 16 | 99 << 8 | 29);
        const __m256i low =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(src), order), weights);
        const __m256i high =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(src + kVectorBytes), order), weights);
        // The horizontal add wraps past 32,767, so its 16 bits are exact.
        return _mm256_srli_epi16(_mm256_hadd_epi16(low, high), 8);
    }
};

struct ShiftedGrey
{
    __m128i shift;

    [[gnu::target("avx2")]] __m256i operator()(const uint8_t* src) const
    {
        return _mm256_srl_epi16(greySums(src), shift);
    }
};

// (factor x L) >> 8 with L = (B + 2G + R) >> 2; factor is at most 257, so the product fits.
struct ScaledGrey
{
    __m256i factor;

    [[gnu::target("avx2")]] __m256i operator()(const uint8_t* src) const
    {
        const __m256i level = _mm256_srli_epi16(greySums(src), 2);
        return _mm256_srli_epi16(_mm256_mullo_epi16(level, factor), 8);
    }
};

template <typename Levels>
[[gnu::target("avx2")]] void levelBytes(const uint8_t* src, uint8_t* dst, size_t groups,
                                        const Levels& levels)
{
    // After the pack, the 4-pixel quarters lie as 0, 2, 4, 6, 1, 3, 5, 7.
    const __m256i quarters = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (size_t g = 0; g < groups; ++g, src += kGreyGroup * 4, dst += kGreyGroup) {
        const __m256i bytes = _mm256_packus_epi16(levels(src), levels(src + 2 * kVectorBytes));
        store(dst, _mm256_permutevar8x32_epi32(bytes, quarters));
    }
}

template <int RedByte>
void lumaGroups(const uint8_t* src, uint8_t* dst, size_t groups)
{
    levelBytes(src, dst, groups, Luma<RedByte>{});
}

void greyShiftGroups(const uint8_t* src, uint8_t* dst, size_t groups, int shift)
{
    levelBytes(src, dst, groups, ShiftedGrey{_mm_cvtsi32_si128(shift)});
}

[[gnu::target("avx2")]] void grey8ScaledGroups(const uint8_t* src, uint8_t* dst, size_t groups,
                                               uint8_t maximum)
{
    levelBytes(src, dst, groups, ScaledGrey{_mm256_set1_epi16(short((maximum * 257u) / 255u))});
}

} // namespace

void lumaBGRX(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kGreyGroup, 4, 1, lumaGroups<2>, scalar::lumaBGRX>(src, dst, n);
}

void lumaRGBX(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kGreyGroup, 4, 1, lumaGroups<0>, scalar::lumaRGBX>(src, dst, n);
}

void greyShift(const uint8_t* src, uint8_t* dst, size_t n, int shift)
{
    inGroups<kGreyGroup, 4, 1, greyShiftGroups, scalar::greyShift>(src, dst, n, shift);
}

void grey8Scaled(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum)
{
    inGroups<kGreyGroup, 4, 1, grey8ScaledGroups, scalar::grey8Scaled>(src, dst, n, maximum);
}

} // namespace Vonari::avx2
