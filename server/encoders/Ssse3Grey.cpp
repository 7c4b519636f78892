#include "encoders/Ssse3Lanes.h"

namespace Vonari::ssse3 {

namespace {

constexpr size_t kGreyGroup = 16;

// B + 2G + R of eight frame pixels, one 16-bit lane each: the bytes times 1, 2, 1, 0 added in
// pairs, then the pairs added by multiplying them by 1, cheaper than a horizontal add.
[[gnu::target("ssse3")]] inline __m128i greySums(const uint8_t* src)
{
    const __m128i weights = _mm_set1_epi32(0x00010201);
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_packs_epi32(_mm_madd_epi16(_mm_maddubs_epi16(load(src), weights), ones),
                           _mm_madd_epi16(_mm_maddubs_epi16(load(src + 16), weights), ones));
}

// Eight pixels to eight 16-bit levels, one functor per rule.

// (77 R + 150 G + 29 B) >> 8, with red in byte RedByte and blue across from it.
template <int RedByte>
struct Luma
{
    [[gnu::target("ssse3")]] __m128i operator()(const uint8_t* src) const
    {
        // Green is taken twice, 99 of it beside blue's 29 and 51 beside red's 77, so that no
        // pair's weights add up to more than 128 and no pair saturates.
        constexpr char kRed = RedByte;
        constexpr char kBlue = 2 - RedByte;
        const __m128i order = _mm_setr_epi8(kBlue, 1, kRed, 1, kBlue + 4, 5, kRed + 4, 5,
                                            kBlue + 8, 9, kRed + 8, 9, kBlue + 12, 13, kRed + 12,
                                            13);
        const __m128i weights = _mm_set1_epi32(51 << 24 | 77 << 16 | 99 << 8 | 29);
        const __m128i low = _mm_maddubs_epi16(_mm_shuffle_epi8(load(src), order), weights);
        const __m128i high = _mm_maddubs_epi16(_mm_shuffle_epi8(load(src + 16), order), weights);
        // The sums reach 65,280, past what a signed pack keeps; the horizontal add wraps, so
        // its 16 bits are exact.
        return _mm_srli_epi16(_mm_hadd_epi16(low, high), 8);
    }
};

struct ShiftedGrey
{
    __m128i shift;

    [[gnu::target("ssse3")]] __m128i operator()(const uint8_t* src) const
    {
        return _mm_srl_epi16(greySums(src), shift);
    }
};

// (factor x L) >> 8 with L = (B + 2G + R) >> 2; factor is at most 257, so the product fits.
struct ScaledGrey
{
    __m128i factor;

    [[gnu::target("ssse3")]] __m128i operator()(const uint8_t* src) const
    {
        const __m128i level = _mm_srli_epi16(greySums(src), 2);
        return _mm_srli_epi16(_mm_mullo_epi16(level, factor), 8);
    }
};

template <typename Levels>
[[gnu::target("ssse3")]] void levelBytes(const uint8_t* src, uint8_t* dst, size_t groups,
                                         const Levels& levels)
{
    for (size_t g = 0; g < groups; ++g, src += kGreyGroup * 4, dst += kGreyGroup)
        store(dst, _mm_packus_epi16(levels(src), levels(src + 32)));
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

void grey8ScaledGroups(const uint8_t* src, uint8_t* dst, size_t groups, uint8_t maximum)
{
    levelBytes(src, dst, groups, ScaledGrey{_mm_set1_epi16(short((maximum * 257u) / 255u))});
}

// Eight levels below 256 spread into eight 4-byte pixels: the bytes that take the level get
// it, the others their fill byte.
struct LevelSpread
{
    __m128i low;
    __m128i high;
    __m128i fill;
};

LevelSpread levelSpread(const bool (&takes)[4], const uint8_t (&fill)[4])
{
    alignas(16) int8_t shuffles[2][16];
    alignas(16) uint8_t fills[16];
    for (int half = 0; half < 2; ++half) {
        for (int pixel = 0; pixel < 4; ++pixel) {
            for (int b = 0; b < 4; ++b) {
                // A level is the low byte of pixel's 16-bit lane; -1 gives a zero byte.
                shuffles[half][4 * pixel + b] = takes[b] ? int8_t(2 * (4 * half + pixel)) : -1;
                fills[4 * pixel + b] = takes[b] ? 0 : fill[b];
            }
        }
    }
    const auto vector = [](const void* bytes) {
        return _mm_load_si128(static_cast<const __m128i*>(bytes));
    };
    return {vector(shuffles[0]), vector(shuffles[1]), vector(fills)};
}

template <typename Levels>
[[gnu::target("ssse3")]] void spreadLevels(const uint8_t* src, uint8_t* dst, size_t groups,
                                           const Levels& levels, const LevelSpread& spread)
{
    for (size_t g = 0; g < groups * (kGreyGroup / 8); ++g, src += 32, dst += 32) {
        const __m128i eight = levels(src);
        store(dst, _mm_or_si128(_mm_shuffle_epi8(eight, spread.low), spread.fill));
        store(dst + 16, _mm_or_si128(_mm_shuffle_epi8(eight, spread.high), spread.fill));
    }
}

// ((L x maximum) / 255) for maxima up to 255; the division is a multiply by 2^23 / 255 rounded
// up, exact for every product below 65,536.
struct GreyOfMaximum
{
    __m128i maximum;

    [[gnu::target("ssse3")]] __m128i operator()(const uint8_t* src) const
    {
        const __m128i product = _mm_mullo_epi16(_mm_srli_epi16(greySums(src), 2), maximum);
        return _mm_srli_epi16(_mm_mulhi_epu16(product, _mm_set1_epi16(short(0x8081))), 7);
    }
};

void grey32Groups(const uint8_t* src, uint8_t* dst, size_t groups, int redShift,
                  uint16_t maximum)
{
    const unsigned levelByte = unsigned(redShift) / 8;
    bool takes[4] = {};
    if (levelByte < 4)
        takes[levelByte] = true;
    spreadLevels(src, dst, groups, GreyOfMaximum{_mm_set1_epi16(short(maximum))},
                 levelSpread(takes, {0, 0, 0, 255}));
}

struct PlainGrey
{
    [[gnu::target("ssse3")]] __m128i operator()(const uint8_t* src) const
    {
        return _mm_srli_epi16(greySums(src), 2);
    }
};

void grayModeGroups(const uint8_t* src, uint8_t* dst, size_t groups, bool red, bool green,
                    bool blue)
{
    spreadLevels(src, dst, groups, PlainGrey{}, levelSpread({blue, green, red, false}, {0, 0, 0, 255}));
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

void grey32(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum)
{
    // A maximum above 255 never reaches here from the translator (its level would not fit the
    // byte), and its products would not fit the 16-bit lanes.
    if (maximum > 255) {
        scalar::grey32(src, dst, n, redShift, maximum);
        return;
    }
    inGroups<kGreyGroup, 4, 4, grey32Groups, scalar::grey32>(src, dst, n, redShift, maximum);
}

void grayModeBGRX(const uint8_t* src, uint8_t* dst, size_t n, bool red, bool green, bool blue)
{
    inGroups<kGreyGroup, 4, 4, grayModeGroups, scalar::grayModeBGRX>(src, dst, n, red, green, blue);
}

} // namespace Vonari::ssse3
