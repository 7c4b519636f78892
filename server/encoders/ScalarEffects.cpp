#include "encoders/KernelBodies.h"

#include "encoders/ChannelFields.h"

#include <xmmintrin.h>

namespace Vonari::scalar {

namespace {

// Clamped first, so that NaN lands on 0 the way a vector max against 0 puts it; then rounded
// to nearest even by the SSE conversion, the one a vector body uses (std::lrint would be a
// library call per channel).
inline uint8_t roundToByte(float value)
{
    const float clamped = value > 0.0f ? (value < 255.0f ? value : 255.0f) : 0.0f;
    return uint8_t(_mm_cvtss_si32(_mm_set_ss(clamped)));
}

template <int Bytes>
uint32_t loadPixel(const uint8_t* p)
{
    return Bytes == 2 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : p[0];
}

template <int Bytes>
void storePixel(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    if constexpr (Bytes == 2)
        p[1] = uint8_t(value >> 8);
}

template <int Bytes>
void halveFields(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    // Shifting the whole pixel right by one lets each field's top bit fall into its neighbour;
    // the mask keeps only the bits that stay inside their own field.
    uint32_t keep = 0;
    for (const ChannelField& f : channelFields(format)) {
        const uint32_t mask = placeField(f.max, f.shift);
        keep |= (mask >> 1) & mask;
    }
    for (size_t i = 0; i < n; ++i, pixels += Bytes)
        storePixel<Bytes>(pixels, (loadPixel<Bytes>(pixels) >> 1) & keep);
}

// Applies change to every 8-bit pixel; runs long enough to repay it go through a table of all
// 256 results.
template <typename Change>
void changeBytes(uint8_t* pixels, size_t n, Change change)
{
    if (n < 256) {
        for (size_t i = 0; i < n; ++i)
            pixels[i] = change(pixels[i]);
        return;
    }
    uint8_t table[256];
    for (int value = 0; value < 256; ++value)
        table[value] = change(uint8_t(value));
    for (size_t i = 0; i < n; ++i)
        pixels[i] = table[pixels[i]];
}

uint32_t scaledFields(uint32_t pixel, const std::array<ChannelField, 3>& fields, uint16_t f)
{
    uint32_t scaled = 0;
    for (const ChannelField& field : fields)
        scaled |= placeField((readField(pixel, field) * f) >> 8, field.shift);
    return scaled;
}

// Quantisation masks by a channel's bit width (0 to 8): wider channels lose more low bits.
constexpr uint8_t kRedGreenMask[9] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFE, 0xFC, 0xFC, 0xFC};
constexpr uint8_t kBlueMask[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xFC, 0xFC};

uint32_t quantizeRedGreen(uint32_t value, int bits)
{
    const uint32_t masked = value & kRedGreenMask[bits];
    // Three bits keep the levels 0, 2, 4 and 7, so that full intensity survives.
    return bits == 3 && masked > 5 ? 7 : masked;
}

// Two-bit blue next to a near-grey red and green follows their new level, so greys stay grey.
uint32_t quantizeBlue(uint32_t blue, int bits, uint32_t red, uint32_t green, uint32_t newRed,
                      uint32_t newGreen)
{
    if (bits != 2)
        return blue & kBlueMask[bits];
    const bool greyish = (red > green ? red - green : green - red) <= 1
        && !(red == 0 && green == 0 && blue != 0);
    if (!greyish)
        return blue;
    if (newRed == 0 && newGreen == 0)
        return 0;
    if (newRed == 7 && newGreen == 7)
        return 3;
    return blue < 2 ? 1 : 2;
}

} // namespace

void colorMatrixRow(uint8_t* pixels, size_t n, const float k[12])
{
    for (size_t i = 0; i < n; ++i, pixels += 4) {
        const float r = pixels[2];
        const float g = pixels[1];
        const float b = pixels[0];
        // Sums in this order only: a vector body repeats them exactly.
        const float outR = ((k[0] * r + k[1] * g) + k[2] * b) + k[3];
        const float outG = ((k[4] * r + k[5] * g) + k[6] * b) + k[7];
        const float outB = ((k[8] * r + k[9] * g) + k[10] * b) + k[11];
        pixels[0] = roundToByte(outB);
        pixels[1] = roundToByte(outG);
        pixels[2] = roundToByte(outR);
    }
}

void scaleChannelsRow(uint8_t* pixels, size_t n, float kR, float kG, float kB)
{
    for (size_t i = 0; i < n; ++i, pixels += 4) {
        pixels[0] = roundToByte(pixels[0] * kB);
        pixels[1] = roundToByte(pixels[1] * kG);
        pixels[2] = roundToByte(pixels[2] * kR);
    }
}

void halveBytes(uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(bytes[i] >> 1);
}

void scaleBytes(uint8_t* bytes, size_t n, uint16_t f)
{
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t((bytes[i] * unsigned(f)) >> 8);
}

void maskBytes(uint8_t* bytes, size_t n, uint8_t mask)
{
    for (size_t i = 0; i < n; ++i)
        bytes[i] &= mask;
}

void halveFields16(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    halveFields<2>(pixels, n, format);
}

void halveFields8(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    halveFields<1>(pixels, n, format);
}

void scaleFields16(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f)
{
    const auto fields = channelFields(format);
    for (size_t i = 0; i < n; ++i, pixels += 2)
        storePixel<2>(pixels, scaledFields(loadPixel<2>(pixels), fields, f));
}

void scaleFields8(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f)
{
    const auto fields = channelFields(format);
    changeBytes(pixels, n, [&](uint8_t pixel) { return uint8_t(scaledFields(pixel, fields, f)); });
}

void quantizeRgb8(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    const auto [red, green, blue] = channelFields(format);
    // Init-captures: clang 14 cannot capture a structured binding itself.
    changeBytes(pixels, n, [red = red, green = green, blue = blue](uint8_t pixel) {
        const uint32_t r = readField(pixel, red);
        const uint32_t g = readField(pixel, green);
        const uint32_t b = readField(pixel, blue);
        const uint32_t newRed = quantizeRedGreen(r, red.bits);
        const uint32_t newGreen = quantizeRedGreen(g, green.bits);
        const uint32_t newBlue = quantizeBlue(b, blue.bits, r, g, newRed, newGreen);
        // Each field is kept inside its maximum so that it cannot spill into a neighbour.
        return uint8_t(placeField(newRed & red.max, red.shift)
                       | placeField(newGreen & green.max, green.shift)
                       | placeField(newBlue & blue.max, blue.shift));
    });
}

} // namespace Vonari::scalar
