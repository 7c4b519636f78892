#include "encoders/KernelBodies.h"
#include "encoders/KernelLanes.h"

namespace Vonari::sse2 {

using lanes::load;
using lanes::store;

namespace {

// Four pixels a group.
constexpr size_t kPixelGroup = 4;

// The transparency 255 - a of two pixels widened to 16-bit lanes, in all four lanes of each.
__m128i transparency(__m128i twoPixels)
{
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(twoPixels, 0xFF), 0xFF);
    return _mm_sub_epi16(_mm_set1_epi16(255), alpha);
}

// Two destination pixels in 16-bit lanes times their layer's transparency, divided by 255
// without a division: for every product x of two bytes, the high half of (x + 1) x 257 is the
// scalar body's (x + (x >> 8) + 1) >> 8.
__m128i underneath(__m128i dstPixels, __m128i layerPixels)
{
    const __m128i x = _mm_mullo_epi16(dstPixels, transparency(layerPixels));
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

void blendGroups(const uint8_t* layer, uint8_t* dst, size_t groups)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i fourthBytes = _mm_set1_epi32(int(0xFF000000));
    for (size_t g = 0; g < groups; ++g, layer += kPixelGroup * 4, dst += kPixelGroup * 4) {
        const __m128i source = load(layer);
        const __m128i under = load(dst);
        const __m128i kept = _mm_packus_epi16(
            underneath(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi8(source, zero)),
            underneath(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi8(source, zero)));
        // The saturating add is the scalar body's min(255, s + ...); byte 3 stays the
        // destination's.
        const __m128i blended = _mm_adds_epu8(source, kept);
        store(dst, _mm_or_si128(_mm_andnot_si128(fourthBytes, blended),
                                _mm_and_si128(under, fourthBytes)));
    }
}

} // namespace

void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n)
{
    lanes::inGroups<kPixelGroup, 4, 4, blendGroups, scalar::blendOverBGRA>(layer, dst, n);
}

} // namespace Vonari::sse2
