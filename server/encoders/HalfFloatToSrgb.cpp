#include "encoders/ColorSIMD.h"
#include "encoders/KernelBodies.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vonari {

namespace {

constexpr int kTableSize = 4096;

std::array<uint8_t, kTableSize> buildSrgbEncodeTable()
{
    std::array<uint8_t, kTableSize> table{};
    for (int i = 0; i < kTableSize; ++i) {
        const double x = std::clamp((i + 0.5) / kTableSize, 0.0, 1.0);
        const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
        table[size_t(i)] = uint8_t(int(std::clamp(s, 0.0, 1.0) * 255.0 + 0.5));
    }
    return table;
}

// Linear light from an IEEE half float; infinities, NaNs and negative values give 0, as a
// surface may hold them but the screen shows nothing darker than black.
float linearFromHalf(uint16_t half)
{
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    if ((half & 0x8000) || exponent == 0x1F)
        return 0.0f;
    if (exponent == 0)
        return float(mantissa) * 0x1p-24f; // subnormal, exact in a float
    const uint32_t bits = (exponent + 112) << 23 | mantissa << 13;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint8_t encodeChannel(float c, const std::array<uint8_t, kTableSize>& table)
{
    const int index = c > 0.0f ? std::min(int(c * float(kTableSize)), kTableSize - 1) : 0;
    return table[size_t(index)];
}

} // namespace

const std::array<uint8_t, 4096>& srgbEncodeTable()
{
    static const std::array<uint8_t, kTableSize> table = buildSrgbEncodeTable();
    return table;
}

void scalar::halfFloatToSrgb(const uint64_t* src, uint8_t* dst, size_t n)
{
    const std::array<uint8_t, kTableSize>& table = srgbEncodeTable();
    for (size_t i = 0; i < n; ++i, dst += 4) {
        float r = linearFromHalf(uint16_t(src[i]));
        float g = linearFromHalf(uint16_t(src[i] >> 16));
        float b = linearFromHalf(uint16_t(src[i] >> 32));
        // Every operation spelt out in order, so that the 4-pixel body matches byte for byte.
        const float y = (0.2126f * r + 0.7152f * g) + 0.0722f * b;
        if (y > 1e-8f) {
            // The ACES filmic curve fit, applied to luminance so that the hue is kept.
            const float numerator = y * (2.51f * y + 0.03f);
            const float denominator = y * (2.43f * y + 0.59f) + 0.14f;
            const float tone = std::clamp(numerator / denominator, 0.0f, 1.0f);
            r = std::min(1.0f, r * tone / y);
            g = std::min(1.0f, g * tone / y);
            b = std::min(1.0f, b * tone / y);
        } else {
            r = g = b = 0.0f;
        }
        dst[0] = encodeChannel(b, table);
        dst[1] = encodeChannel(g, table);
        dst[2] = encodeChannel(r, table);
        dst[3] = 255;
    }
}

} // namespace Vonari
