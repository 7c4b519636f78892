#include "encoders/Avx2Lanes.h"

namespace Vonari::avx2 {

namespace {

// Eight pixels a vector.
constexpr size_t kPixelGroup = kVectorBytes / 4;

// Each 128-bit lane of every vector through one byte shuffle.
[[gnu::target("avx2")]] void shuffleVectors(const uint8_t* src, uint8_t* dst, size_t vectors,
                                            __m128i control)
{
    const __m256i both = _mm256_broadcastsi128_si256(control);
    // Each vector is loaded before it is stored, so src may be dst.
    for (size_t v = 0; v < vectors; ++v, src += kVectorBytes, dst += kVectorBytes)
        store(dst, _mm256_shuffle_epi8(load(src), both));
}

void swapVectors(const uint8_t* src, uint8_t* dst, size_t vectors)
{
    shuffleVectors(src, dst, vectors,
                   _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

void wholeByteVectors(const uint8_t* src, uint8_t* dst, size_t vectors, const PixelFormat& format)
{
    shuffleVectors(src, dst, vectors, lanes::wholeByteShuffle(format));
}

// 16-bit pixels with 5 bits of red and blue from eight frame pixels, as the SSSE3 body makes
// them: each channel's kept bits masked in place, then one multiply-add over byte pairs and one
// over word pairs give eight times the pixel, sign-extended from bit 18 so that a signed pack
// keeps all 16 bits.
template <int GreenBits>
[[gnu::target("avx2")]] inline __m256i sixteenBitPixels(__m256i pixels)
{
    constexpr int kGreenKept = (0xFF << (8 - GreenBits)) & 0xFF;
    const __m256i kept = _mm256_set1_epi32(0xF8 << 16 | kGreenKept << 8 | 0xF8);
    const __m256i byteWeights = _mm256_set1_epi32(1 << 16 | (1 << GreenBits) << 8 | 1);
    const __m256i wordWeights = _mm256_set1_epi32((1 << (GreenBits + 5)) << 16 | 1);
    const __m256i eightTimes = _mm256_madd_epi16(
        _mm256_maddubs_epi16(_mm256_and_si256(pixels, kept), byteWeights), wordWeights);
    return _mm256_srai_epi32(_mm256_slli_epi32(eightTimes, 13), 16);
}

// Sixteen pixels a group; the pack works within 128-bit lanes, leaving the pixels' quarters in
// the order 0, 2, 1, 3, which one permutation of 64-bit quarters puts back.
template <int GreenBits>
[[gnu::target("avx2")]] void packSixteen(const uint8_t* src, uint8_t* dst, size_t groups)
{
    for (size_t g = 0; g < groups; ++g, src += 2 * kVectorBytes, dst += kVectorBytes) {
        const __m256i packed = _mm256_packs_epi32(sixteenBitPixels<GreenBits>(load(src)),
                                                  sixteenBitPixels<GreenBits>(load(src + kVectorBytes)));
        store(dst, _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

// One channel of a 16-bit format over sixteen pixels, as lanes::RoundedField over eight, the
// multiplier in both 128-bit lanes.
struct WideRoundedField
{
    __m256i multiplier;
    __m128i shift;
};

[[gnu::target("avx2")]] inline WideRoundedField wideRoundedField(const ChannelField& field)
{
    const lanes::RoundedField narrow = lanes::roundedField(field);
    return {_mm256_broadcastsi128_si256(narrow.multiplier), narrow.shift};
}

// Sixteen frame pixels as three planes of 16-bit lanes, blue, green and red, each frame byte c
// as c x 256, as the SSSE3 body lays out eight in each 128-bit lane: pixels 0-3 and 8-11 in the
// low lane, 4-7 and 12-15 in the high one.
struct WideLevelPlanes
{
    __m256i byFrameByte[3];
};

[[gnu::target("avx2")]] inline WideLevelPlanes wideLevelPlanes(__m256i first, __m256i second)
{
    const __m256i byChannel = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const __m256i quartersFirst = _mm256_shuffle_epi8(first, byChannel);
    const __m256i quartersSecond = _mm256_shuffle_epi8(second, byChannel);
    const __m256i blueGreen = _mm256_unpacklo_epi32(quartersFirst, quartersSecond);
    const __m256i red = _mm256_unpackhi_epi32(quartersFirst, quartersSecond);
    const __m256i zero = _mm256_setzero_si256();
    return {{_mm256_unpacklo_epi8(zero, blueGreen), _mm256_unpackhi_epi8(zero, blueGreen),
             _mm256_unpacklo_epi8(zero, red)}};
}

// (c x max + 127) / 255 of one plane, at the channel's shift, as the SSSE3 body computes it.
template <bool Narrow>
[[gnu::target("avx2")]] inline __m256i roundedChannel(__m256i levels, const WideRoundedField& f)
{
    const __m256i high = _mm256_mulhi_epu16(levels, f.multiplier);
    const __m256i rounded = Narrow
        ? _mm256_mulhrs_epi16(high, _mm256_set1_epi16(128))
        : _mm256_srli_epi16(_mm256_add_epi16(high, _mm256_set1_epi16(128)), 8);
    return _mm256_sll_epi16(rounded, f.shift);
}

// Sixteen pixels a group. The planes leave the pixels' quarters in the order 0, 2, 1, 3; one
// permutation of 64-bit quarters puts them back. The channels are spelt out and the byte order
// fixed per call, as in the SSSE3 body.
template <bool BigEndian, bool Narrow>
[[gnu::target("avx2")]] void roundedVectorsIn(const uint8_t* src, uint8_t* dst, size_t groups,
                                              const PixelFormat& format)
{
    const auto fields = channelFields(format);
    const WideRoundedField red = wideRoundedField(fields[0]);
    const WideRoundedField green = wideRoundedField(fields[1]);
    const WideRoundedField blue = wideRoundedField(fields[2]);
    const __m256i swapBytes = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    for (size_t g = 0; g < groups; ++g, src += 2 * kVectorBytes, dst += kVectorBytes) {
        const WideLevelPlanes planes = wideLevelPlanes(load(src), load(src + kVectorBytes));
        const __m256i value = _mm256_permute4x64_epi64(
            _mm256_or_si256(_mm256_or_si256(roundedChannel<Narrow>(planes.byFrameByte[2], red),
                                            roundedChannel<Narrow>(planes.byFrameByte[1], green)),
                            roundedChannel<Narrow>(planes.byFrameByte[0], blue)),
            0xD8);
        store(dst, BigEndian ? _mm256_shuffle_epi8(value, swapBytes) : value);
    }
}

void roundedVectors(const uint8_t* src, uint8_t* dst, size_t groups, const PixelFormat& format)
{
    lanes::withRoundingCase<roundedVectorsIn<false, false>, roundedVectorsIn<false, true>,
                            roundedVectorsIn<true, false>, roundedVectorsIn<true, true>>(
        src, dst, groups, format);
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
    inGroups<kPixelGroup, 4, 4, swapVectors, scalar::swapRedBlue>(src, dst, n);
}

void pack565(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<2 * kPixelGroup, 4, 2, packSixteen<6>, scalar::pack565>(src, dst, n);
}

void pack555(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<2 * kPixelGroup, 4, 2, packSixteen<5>, scalar::pack555>(src, dst, n);
}

void packWholeBytes32(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    inGroups<kPixelGroup, 4, 4, wholeByteVectors, scalar::packWholeBytes32>(src, dst, n, format);
}

void packRounded16(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    inGroups<2 * kPixelGroup, 4, 2, roundedVectors, scalar::packRounded16>(src, dst, n, format);
}

void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n)
{
    inGroups<kPixelGroup, 4, 4, blendVectors, scalar::blendOverBGRA>(layer, dst, n);
}

} // namespace Vonari::avx2
