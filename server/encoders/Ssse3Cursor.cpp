#include "encoders/Ssse3Lanes.h"

namespace Vonari::ssse3 {

namespace {

// Sixteen pixels a group, two mask bytes.
constexpr size_t kCursorGroup = 16;

// Shuffles that gather the alpha bytes of a group's four vectors into one, pixels 0 to 7 in
// bytes 7 down to 0 and pixels 8 to 15 in bytes 15 down to 8, so that the byte sign mask
// puts each eight's first pixel in its top bit.
struct AlphaOrder
{
    alignas(16) int8_t bytes[4][16];
};

constexpr AlphaOrder alphaOrder()
{
    AlphaOrder order{};
    for (auto& vector : order.bytes)
        for (int8_t& byte : vector)
            byte = -1;
    for (int pixel = 0; pixel < int(kCursorGroup); ++pixel) {
        const int position = pixel < 8 ? 7 - pixel : 23 - pixel;
        order.bytes[pixel / 4][position] = int8_t(4 * (pixel % 4) + 3);
    }
    return order;
}

constexpr AlphaOrder kAlphaOrder = alphaOrder();

[[gnu::target("ssse3")]] void maskGroups(const uint32_t* pixels, size_t groups, uint8_t threshold,
                                         uint8_t* mask)
{
    // Bytes compare signed only: flipping the top bit of both sides orders them as unsigned.
    const __m128i flip = _mm_set1_epi8(char(0x80));
    const __m128i limit = _mm_set1_epi8(char(threshold ^ 0x80));
    for (size_t g = 0; g < groups; ++g, pixels += kCursorGroup, mask += 2) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
        __m128i alphas = _mm_setzero_si128();
        for (int i = 0; i < 4; ++i) {
            const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaOrder.bytes[i]));
            alphas = _mm_or_si128(alphas, _mm_shuffle_epi8(load(bytes + 16 * i), order));
        }
        const int above = _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(alphas, flip), limit));
        mask[0] = uint8_t(above);
        mask[1] = uint8_t(above >> 8);
    }
}

} // namespace

void alphaToMask(const uint32_t* pixels, size_t n, uint8_t threshold, uint8_t* mask)
{
    const size_t groups = n / kCursorGroup;
    maskGroups(pixels, groups, threshold, mask);
    scalar::alphaToMask(pixels + groups * kCursorGroup, n - groups * kCursorGroup, threshold,
                        mask + groups * (kCursorGroup / 8));
}

} // namespace Vonari::ssse3
