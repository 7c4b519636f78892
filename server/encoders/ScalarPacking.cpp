#include "encoders/KernelBodies.h"

#include "encoders/ChannelFields.h"
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <array>

namespace Vonari::scalar {

namespace {

// Three bytes out of B, G, R: the frame bytes to take, in output order, and how far to shift.
template <int First, int Second, int Third, int Drop>
void packThreeBytes(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 3) {
        dst[0] = uint8_t(src[First] >> Drop);
        dst[1] = uint8_t(src[Second] >> Drop);
        dst[2] = uint8_t(src[Third] >> Drop);
    }
}

// 16-bit true colour with 5 bits of red and blue, low byte first.
template <int GreenBits>
void packSixteen(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 2) {
        const unsigned value = unsigned(src[2] >> 3) << (5 + GreenBits)
            | unsigned(src[1] >> (8 - GreenBits)) << 5 | unsigned(src[0] >> 3);
        dst[0] = uint8_t(value);
        dst[1] = uint8_t(value >> 8);
    }
}

} // namespace

void packRgb24(const uint8_t* src, uint8_t* dst, size_t n)
{
    packThreeBytes<2, 1, 0, 0>(src, dst, n);
}

void packBgr24(const uint8_t* src, uint8_t* dst, size_t n)
{
    packThreeBytes<0, 1, 2, 0>(src, dst, n);
}

void packRgb666(const uint8_t* src, uint8_t* dst, size_t n)
{
    packThreeBytes<2, 1, 0, 2>(src, dst, n);
}

void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 4) {
        const uint8_t blue = src[0];
        const uint8_t green = src[1];
        const uint8_t red = src[2];
        const uint8_t fourth = src[3];
        dst[0] = red;
        dst[1] = green;
        dst[2] = blue;
        dst[3] = fourth;
    }
}

void pack565(const uint8_t* src, uint8_t* dst, size_t n)
{
    packSixteen<6>(src, dst, n);
}

void pack555(const uint8_t* src, uint8_t* dst, size_t n)
{
    packSixteen<5>(src, dst, n);
}

void packWholeBytes32(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    const std::array<int8_t, 4> sources = wholeByteSources(format);
    for (size_t i = 0; i < n; ++i, src += 4, dst += 4)
        for (size_t b = 0; b < 4; ++b)
            dst[b] = sources[b] < 0 ? 0 : src[sources[b]];
}

void packRounded16(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    const auto fields = channelFields(format);
    const size_t lowByte = format.bigEndian != 0 ? 1 : 0;
    for (size_t i = 0; i < n; ++i, src += 4, dst += 2) {
        uint32_t value = 0;
        for (const ChannelField& f : fields)
            value |= placeField((src[f.frameByte] * f.max + 127) / 255, f.shift);
        dst[lowByte] = uint8_t(value);
        dst[1 - lowByte] = uint8_t(value >> 8);
    }
}

void packRgb8(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    const auto fields = channelFields(format);
    for (size_t i = 0; i < n; ++i, src += 4) {
        uint32_t value = 0;
        for (const ChannelField& f : fields)
            value |= placeField(uint32_t(src[f.frameByte] >> (8 - f.bits)), f.shift);
        dst[i] = uint8_t(value);
    }
}

void ditherRgb8(const uint8_t* src, uint8_t* dst, int width, int rows, int left, int top,
                const PixelFormat& format)
{
    const auto fields = channelFields(format);
    // Fewer bits leave wider steps, so the threshold grows to span one step.
    int amplitude[3];
    for (int c = 0; c < 3; ++c)
        amplitude[c] = fields[c].bits < 4 ? 1 << (4 - fields[c].bits) : 1;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* matrixRow = kDitherMatrix[(top + row) & 3];
        for (int x = 0; x < width; ++x, src += 4, ++dst) {
            const int threshold = matrixRow[(left + x) & 3];
            uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                const ChannelField& f = fields[c];
                const int level = std::min(src[f.frameByte] + amplitude[c] * threshold, 255);
                value |= placeField(uint32_t(level >> (8 - f.bits)), f.shift);
            }
            *dst = uint8_t(value);
        }
    }
}

void ditherRgb222(const uint8_t* src, uint8_t* dst, int width, int height, int top)
{
    // Two bits a channel give the amplitude 4 of the RGB222 matrix.
    scalar::ditherRgb8(src, dst, width, height, 0, top, kRgb222Format);
}

} // namespace Vonari::scalar
