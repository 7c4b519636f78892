/*
 * Packs pixel alpha into a one-bit mask, looks for any alpha, and blends a premultiplied layer
 * over pixels.
 */
#include "encoders/KernelBodies.h"

#include <algorithm>

namespace Vonari::scalar {

void alphaToMask(const uint32_t* pixels, size_t n, uint8_t threshold, uint8_t* mask)
{
    for (size_t start = 0; start < n; start += 8) {
        const size_t end = std::min(start + 8, n);
        uint8_t bits = 0;
        for (size_t i = start; i < end; ++i)
            if ((pixels[i] >> 24) > threshold)
                bits |= uint8_t(0x80u >> (i - start));
        // The first pixel takes the top bit; with n = 10 the second byte uses only its top two.
        mask[start / 8] = bits;
    }
}

bool hasAlpha(const uint32_t* pixels, size_t n)
{
    return std::any_of(pixels, pixels + n, [](uint32_t pixel) { return (pixel >> 24) != 0; });
}

void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, layer += 4, dst += 4) {
        const unsigned transparency = 255u - layer[3];
        for (int c = 0; c < 3; ++c) {
            // d x (255 - a) / 255 without a division: exact for every pair of bytes.
            const unsigned x = dst[c] * transparency;
            // For dst 200 under alpha 128, x is 25400 and the term 99; min stops a colour above
            // its alpha from wrapping.
            dst[c] = uint8_t(std::min(255u, layer[c] + ((x + (x >> 8) + 1) >> 8)));
        }
    }
}

} // namespace Vonari::scalar
