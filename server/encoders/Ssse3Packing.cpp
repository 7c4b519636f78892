#include "encoders/Ssse3Lanes.h"

#include "encoders/ChannelFields.h"
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <array>

namespace Vonari::ssse3 {

namespace {

constexpr size_t kPackGroup = 16;

// The shuffle that packs bytes first, second and third of each of four pixels into twelve
// bytes, in that order, with a gap of four bytes before packed byte gapAt (none when gapAt is
// 12); the gap and the bytes after the twelve are cleared.
inline __m128i threeOfFour(int first, int second, int third, int gapAt)
{
    const int picks[3] = {first, second, third};
    alignas(16) int8_t control[16];
    std::fill(std::begin(control), std::end(control), int8_t(-1));
    for (int k = 0; k < 12; ++k)
        control[k < gapAt ? k : k + 4] = int8_t(4 * (k / 3) + picks[k % 3]);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(control));
}

// Each byte shifted right by Drop. Shifting 16-bit lanes lets the neighbour's low bits into a
// byte's top; the mask drops them.
template <int Drop>
[[gnu::target("ssse3")]] inline __m128i droppedBits(__m128i bytes)
{
    if constexpr (Drop == 0)
        return bytes;
    else
        return _mm_and_si128(_mm_srli_epi16(bytes, Drop), _mm_set1_epi8(0xFF >> Drop));
}

// Sixteen pixels to forty-eight bytes: bytes First, Second and Third of each pixel, shifted right
// by Drop. Each vector of four pixels packs to twelve bytes, laid out with a gap where the
// output vectors split it, so that one byte alignment of two neighbours makes each of the three
// whole stores.
template <int First, int Second, int Third, int Drop>
[[gnu::target("ssse3")]] void packThreeBytes(const uint8_t* src, uint8_t* dst, size_t groups)
{
    // Vector 0 starts four bytes in and vector 3 at 0; vectors 1 and 2 break after the
    // four and eight bytes that finish the output vector before theirs.
    const __m128i pick0 = threeOfFour(First, Second, Third, 0);
    const __m128i pick1 = threeOfFour(First, Second, Third, 4);
    const __m128i pick2 = threeOfFour(First, Second, Third, 8);
    const __m128i pick3 = threeOfFour(First, Second, Third, 12);
    for (size_t g = 0; g < groups; ++g, src += kPackGroup * 4, dst += kPackGroup * 3) {
        const __m128i packed0 = _mm_shuffle_epi8(load(src), pick0);
        const __m128i packed1 = _mm_shuffle_epi8(load(src + 16), pick1);
        const __m128i packed2 = _mm_shuffle_epi8(load(src + 32), pick2);
        const __m128i packed3 = _mm_shuffle_epi8(load(src + 48), pick3);
        const __m128i out[3] = {_mm_alignr_epi8(packed1, packed0, 4),
                                _mm_alignr_epi8(packed2, packed1, 8),
                                _mm_alignr_epi8(packed3, packed2, 12)};
        for (int k = 0; k < 3; ++k)
            store(dst + 16 * k, droppedBits<Drop>(out[k]));
    }
}

// Every 16 bytes through one byte shuffle.
[[gnu::target("ssse3")]] void shuffleGroups(const uint8_t* src, uint8_t* dst, size_t groups,
                                            __m128i control)
{
    for (size_t g = 0; g < groups; ++g, src += kPackGroup * 4, dst += kPackGroup * 4) {
        // All four loads first: src may be dst.
        __m128i pixels[4];
        for (int i = 0; i < 4; ++i)
            pixels[i] = load(src + 16 * i);
        for (int i = 0; i < 4; ++i)
            store(dst + 16 * i, _mm_shuffle_epi8(pixels[i], control));
    }
}

void swapGroups(const uint8_t* src, uint8_t* dst, size_t groups)
{
    shuffleGroups(src, dst, groups,
                  _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

void wholeByteGroups(const uint8_t* src, uint8_t* dst, size_t groups, const PixelFormat& format)
{
    shuffleGroups(src, dst, groups, lanes::wholeByteShuffle(format));
}

// Eight frame pixels as three planes of 16-bit lanes, blue, green and red, each frame byte c
// as c x 256.
struct LevelPlanes
{
    __m128i byFrameByte[3];
};

[[gnu::target("ssse3")]] inline LevelPlanes levelPlanes(__m128i first, __m128i second)
{
    // Each vector to B0-3 G0-3 R0-3 X0-3; the two interleaved by quarters, then each byte moved
    // up into its lane's high half.
    const __m128i byChannel = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i quartersFirst = _mm_shuffle_epi8(first, byChannel);
    const __m128i quartersSecond = _mm_shuffle_epi8(second, byChannel);
    const __m128i blueGreen = _mm_unpacklo_epi32(quartersFirst, quartersSecond);
    const __m128i red = _mm_unpackhi_epi32(quartersFirst, quartersSecond);
    const __m128i zero = _mm_setzero_si128();
    return {{_mm_unpacklo_epi8(zero, blueGreen), _mm_unpackhi_epi8(zero, blueGreen),
             _mm_unpacklo_epi8(zero, red)}};
}

// (c x max + 127) / 255 of one plane, at the channel's shift (lanes::RoundedField); a shift of
// 16 or more leaves nothing, as the two bytes written keep. With Narrow maxima
// (lanes::roundsNarrowMaxima), (x + 128) >> 8 is one rounding multiply by 128.
template <bool Narrow>
[[gnu::target("ssse3")]] inline __m128i roundedChannel(__m128i levels, const lanes::RoundedField& f)
{
    const __m128i high = _mm_mulhi_epu16(levels, f.multiplier);
    const __m128i rounded = Narrow
        ? _mm_mulhrs_epi16(high, _mm_set1_epi16(128))
        : _mm_srli_epi16(_mm_add_epi16(high, _mm_set1_epi16(128)), 8);
    return _mm_sll_epi16(rounded, f.shift);
}

// The three channels spelt out rather than looped over, so that the compiler keeps all their
// constants in registers; the byte order and the rounding are fixed per call, so no pixel
// tests them.
template <bool BigEndian, bool Narrow>
[[gnu::target("ssse3")]] void roundedGroupsIn(const uint8_t* src, uint8_t* dst, size_t groups,
                                              const PixelFormat& format)
{
    const auto fields = channelFields(format);
    const lanes::RoundedField red = lanes::roundedField(fields[0]);
    const lanes::RoundedField green = lanes::roundedField(fields[1]);
    const lanes::RoundedField blue = lanes::roundedField(fields[2]);
    const __m128i swapBytes = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    for (size_t step = 0; step < groups * (kPackGroup / 8); ++step, src += 32, dst += 16) {
        const LevelPlanes planes = levelPlanes(load(src), load(src + 16));
        const __m128i value =
            _mm_or_si128(_mm_or_si128(roundedChannel<Narrow>(planes.byFrameByte[2], red),
                                      roundedChannel<Narrow>(planes.byFrameByte[1], green)),
                         roundedChannel<Narrow>(planes.byFrameByte[0], blue));
        store(dst, BigEndian ? _mm_shuffle_epi8(value, swapBytes) : value);
    }
}

void roundedGroups(const uint8_t* src, uint8_t* dst, size_t groups, const PixelFormat& format)
{
    lanes::withRoundingCase<roundedGroupsIn<false, false>, roundedGroupsIn<false, true>,
                            roundedGroupsIn<true, false>, roundedGroupsIn<true, true>>(
        src, dst, groups, format);
}

// 16-bit pixels with 5 bits of red and blue: each channel's kept bits masked in place, then
// one multiply-add over byte pairs and one over word pairs give eight times the pixel,
// B' + G' x 2^GreenBits + R' x 2^(GreenBits + 5), so that no weight has to shift right.
template <int GreenBits>
[[gnu::target("ssse3")]] inline __m128i sixteenBitPixels(__m128i pixels)
{
    constexpr int kGreenKept = (0xFF << (8 - GreenBits)) & 0xFF;
    const __m128i kept = _mm_set1_epi32(0xF8 << 16 | kGreenKept << 8 | 0xF8);
    const __m128i byteWeights = _mm_set1_epi32(1 << 16 | (1 << GreenBits) << 8 | 1);
    const __m128i wordWeights = _mm_set1_epi32((1 << (GreenBits + 5)) << 16 | 1);
    const __m128i eightTimes = _mm_madd_epi16(
        _mm_maddubs_epi16(_mm_and_si128(pixels, kept), byteWeights), wordWeights);
    // Up to the top half and back down, sign-extended, so that a signed pack keeps all 16 bits.
    return _mm_srai_epi32(_mm_slli_epi32(eightTimes, 13), 16);
}

template <int GreenBits>
[[gnu::target("ssse3")]] void packSixteen(const uint8_t* src, uint8_t* dst, size_t groups)
{
    for (size_t g = 0; g < groups; ++g, src += kPackGroup * 4, dst += kPackGroup * 2) {
        for (int half = 0; half < 2; ++half) {
            const uint8_t* from = src + 32 * half;
            store(dst + 16 * half, _mm_packs_epi32(sixteenBitPixels<GreenBits>(load(from)),
                                                   sixteenBitPixels<GreenBits>(load(from + 16))));
        }
    }
}

// One byte of each of sixteen pixels per vector, in pixel order.
struct Planes
{
    __m128i byFrameByte[3];
};

[[gnu::target("ssse3")]] inline Planes loadPlanes(const uint8_t* src)
{
    // Each vector to B0-3 G0-3 R0-3 X0-3, then a transposition of the 4-byte quarters.
    const __m128i byChannel = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m128i quarters[4];
    for (int i = 0; i < 4; ++i)
        quarters[i] = _mm_shuffle_epi8(load(src + 16 * i), byChannel);
    const __m128i blueGreenLow = _mm_unpacklo_epi32(quarters[0], quarters[1]);
    const __m128i blueGreenHigh = _mm_unpacklo_epi32(quarters[2], quarters[3]);
    const __m128i redLow = _mm_unpackhi_epi32(quarters[0], quarters[1]);
    const __m128i redHigh = _mm_unpackhi_epi32(quarters[2], quarters[3]);
    return {{_mm_unpacklo_epi64(blueGreenLow, blueGreenHigh),
             _mm_unpackhi_epi64(blueGreenLow, blueGreenHigh), _mm_unpacklo_epi64(redLow, redHigh)}};
}

// One channel of an 8-bit format, (c >> (8 - bits)) << shift cut to the byte, on a plane: the
// net shift is one shift of the 16-bit lanes (left or right, the other count 0), and the mask
// keeps only the bits that came from the lane's own byte.
struct BytePlacement
{
    int frameByte;
    __m128i left;
    __m128i right;
    __m128i mask;
};

BytePlacement bytePlacement(const ChannelField& field)
{
    const int net = field.shift - (8 - field.bits);
    const unsigned kept = (0xFF00u >> field.bits) & 0xFFu;
    unsigned mask = 0;
    if (net < 0)
        mask = kept >> -net;
    else if (net < 8)
        mask = (kept << net) & 0xFFu;
    return {field.frameByte, _mm_cvtsi32_si128(std::max(net, 0)),
            _mm_cvtsi32_si128(std::max(-net, 0)), _mm_set1_epi8(char(mask))};
}

using Placements = std::array<BytePlacement, 3>;

Placements bytePlacements(const PixelFormat& format)
{
    const auto fields = channelFields(format);
    return {bytePlacement(fields[0]), bytePlacement(fields[1]), bytePlacement(fields[2])};
}

// What each channel adds before its top bits are taken, per pixel of a group: 0 to pack, the
// dither thresholds to dither.
struct Thresholds
{
    __m128i byChannel[3];
};

// Sixteen frame pixels to sixteen bytes of an 8-bit format.
[[gnu::target("ssse3")]] inline __m128i packedBytes(const uint8_t* src, const Placements& placements,
                                                     const Thresholds* thresholds)
{
    const Planes planes = loadPlanes(src);
    __m128i packed = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
        const BytePlacement& p = placements[c];
        __m128i level = planes.byFrameByte[p.frameByte];
        if (thresholds)
            level = _mm_adds_epu8(level, thresholds->byChannel[c]);
        const __m128i moved = _mm_srl_epi16(_mm_sll_epi16(level, p.left), p.right);
        packed = _mm_or_si128(packed, _mm_and_si128(moved, p.mask));
    }
    return packed;
}

[[gnu::target("ssse3")]] void packBytes(const uint8_t* src, uint8_t* dst, size_t groups,
                                        const PixelFormat& format)
{
    const Placements placements = bytePlacements(format);
    for (size_t g = 0; g < groups; ++g, src += kPackGroup * 4, dst += kPackGroup)
        store(dst, packedBytes(src, placements, nullptr));
}

// The thresholds of one channel for a group whose first pixel sits in column left modulo 4 of
// a row whose matrix row is given.
__m128i thresholdRow(const uint8_t (&matrixRow)[4], int left, int amplitude)
{
    alignas(16) uint8_t bytes[kPackGroup];
    for (size_t x = 0; x < kPackGroup; ++x)
        bytes[x] = uint8_t(amplitude * matrixRow[(size_t(left) + x) & 3]);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

} // namespace

void packRgb24(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kPackGroup, 4, 3, packThreeBytes<2, 1, 0, 0>, scalar::packRgb24>(src, dst, n);
}

void packBgr24(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kPackGroup, 4, 3, packThreeBytes<0, 1, 2, 0>, scalar::packBgr24>(src, dst, n);
}

void packRgb666(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kPackGroup, 4, 3, packThreeBytes<2, 1, 0, 2>, scalar::packRgb666>(src, dst, n);
}

void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kPackGroup, 4, 4, swapGroups, scalar::swapRedBlue>(src, dst, n);
}

void packWholeBytes32(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    inGroups<kPackGroup, 4, 4, wholeByteGroups, scalar::packWholeBytes32>(src, dst, n, format);
}

void packRounded16(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    inGroups<kPackGroup, 4, 2, roundedGroups, scalar::packRounded16>(src, dst, n, format);
}

void pack565(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kPackGroup, 4, 2, packSixteen<6>, scalar::pack565>(src, dst, n);
}

void pack555(const uint8_t* src, uint8_t* dst, size_t n)
{
    inGroups<kPackGroup, 4, 2, packSixteen<5>, scalar::pack555>(src, dst, n);
}

void packRgb8(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    inGroups<kPackGroup, 4, 1, packBytes, scalar::packRgb8>(src, dst, n, format);
}

[[gnu::target("ssse3")]] void ditherRgb8(const uint8_t* src, uint8_t* dst, int width, int rows,
                                         int left, int top, const PixelFormat& format)
{
    const size_t groups = width > 0 ? size_t(width) / kPackGroup : 0;
    if (groups == 0 || rows <= 0) {
        scalar::ditherRgb8(src, dst, width, rows, left, top, format);
        return;
    }
    const auto fields = channelFields(format);
    const Placements placements = bytePlacements(format);
    // The thresholds repeat every four rows; the groups all start at the row's column phase.
    Thresholds byRow[4];
    for (int y = 0; y < std::min(rows, 4); ++y) {
        for (int c = 0; c < 3; ++c) {
            const int bits = fields[c].bits;
            byRow[y].byChannel[c] =
                thresholdRow(kDitherMatrix[(top + y) & 3], left, bits < 4 ? 1 << (4 - bits) : 1);
        }
    }
    const int done = int(groups * kPackGroup);
    for (int row = 0; row < rows; ++row) {
        for (size_t g = 0; g < groups; ++g, src += kPackGroup * 4, dst += kPackGroup)
            store(dst, packedBytes(src, placements, &byRow[row & 3]));
        scalar::ditherRgb8(src, dst, width - done, 1, left + done, top + row, format);
        src += size_t(width - done) * 4;
        dst += width - done;
    }
}

void ditherRgb222(const uint8_t* src, uint8_t* dst, int width, int height, int top)
{
    ssse3::ditherRgb8(src, dst, width, height, 0, top, kRgb222Format);
}

} // namespace Vonari::ssse3
