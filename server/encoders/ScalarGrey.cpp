/*
 * Turns runs of four-byte frame pixels into grey, as single bytes, 16-bit values or whole 24- and
 * 32-bit pixels. The luma pair weighs red, green and blue by 77, 150 and 29; the other kernels go
 * through greySum, whose result needs only a shift by 2 to become a level of 0 to 255. Nothing is
 * kept between calls, and the caller provides room for n output pixels.
 */
#include "encoders/KernelBodies.h"

#include "encoders/ColorSIMD.h"

namespace Vonari {

// Scaling truncates: with maximum 31 and shift 11, level 128 gives 15, stored as 15 << 11 = 30720.
// The unsigned cast makes a negative shift huge, so it yields zeros just as a shift of 16 or more
// does.
void greyTable16(uint16_t table[256], uint16_t maximum, int shift)
{
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = unsigned(shift) < 16 ? uint16_t(((i * maximum) / 255) << shift) : 0;
}

namespace scalar {

namespace {

// (B + 2G + R) of a frame pixel, 0 to 1020.
inline unsigned greySum(const uint8_t* pixel)
{
    return pixel[0] + 2u * pixel[1] + pixel[2];
}

template <int RedByte>
void luma(const uint8_t* src, uint8_t* dst, size_t n)
{
    constexpr int kBlueByte = 2 - RedByte;
    // The weights add up to 256, so white gives (255 x 256) >> 8 = 255 and the byte can't
    // overflow.
    for (size_t i = 0; i < n; ++i, src += 4)
        dst[i] = uint8_t((77u * src[RedByte] + 150u * src[1] + 29u * src[kBlueByte]) >> 8);
}

// The grey level in one byte of a Bytes-byte pixel whose other bytes hold the template.
template <int Bytes>
void greyLevelBytes(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum,
                    const uint8_t (&other)[Bytes])
{
    // Negative shifts count as out of the pixel too.
    const unsigned levelByte = unsigned(redShift) / 8;
    for (size_t i = 0; i < n; ++i, src += 4, dst += Bytes) {
        for (int b = 0; b < Bytes; ++b)
            dst[b] = other[b];
        // The shift counts in whole bytes: 16 and 20 both pick byte 2.
        if (levelByte < unsigned(Bytes))
            dst[levelByte] = uint8_t(((greySum(src) >> 2) * maximum) / 255);
    }
}

} // namespace

void lumaBGRX(const uint8_t* src, uint8_t* dst, size_t n)
{
    luma<2>(src, dst, n);
}

void lumaRGBX(const uint8_t* src, uint8_t* dst, size_t n)
{
    luma<0>(src, dst, n);
}

// A shift of 2 gives 0 to 255 and 6 gives 0 to 15; below 2 the largest sums no longer fit the
// byte.
void greyShift(const uint8_t* src, uint8_t* dst, size_t n, int shift)
{
    for (size_t i = 0; i < n; ++i, src += 4)
        dst[i] = uint8_t(greySum(src) >> shift);
}

void grey8Scaled(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum)
{
    // For maximum 255 the factor is 257, and level 255 gives 65535 >> 8 = 255.
    const unsigned factor = (maximum * 257u) / 255u;
    for (size_t i = 0; i < n; ++i, src += 4)
        dst[i] = uint8_t((factor * (greySum(src) >> 2)) >> 8);
}

void grey16(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t redMax)
{
    uint16_t table[256];
    greyTable16(table, redMax, redShift);
    for (size_t i = 0; i < n; ++i, src += 4, dst += 2) {
        const uint16_t value = table[greySum(src) >> 2];
        dst[0] = uint8_t(value);
        dst[1] = uint8_t(value >> 8);
    }
}

void grey24(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum)
{
    static constexpr uint8_t kOther[3] = {0, 0, 0};
    greyLevelBytes<3>(src, dst, n, redShift, maximum, kOther);
}

void grey32(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum)
{
    static constexpr uint8_t kOther[4] = {0, 0, 0, 255};
    greyLevelBytes<4>(src, dst, n, redShift, maximum, kOther);
}

void grayModeBGRX(const uint8_t* src, uint8_t* dst, size_t n, bool red, bool green, bool blue)
{
    // The flags become byte masks, so each pixel is three ANDs.
    const uint8_t blueMask = blue ? 0xFF : 0;
    const uint8_t greenMask = green ? 0xFF : 0;
    const uint8_t redMask = red ? 0xFF : 0;
    for (size_t i = 0; i < n; ++i, src += 4, dst += 4) {
        // The level is taken before the pixel is written, so this loop also works with src equal
        // to dst.
        const uint8_t level = uint8_t(greySum(src) >> 2);
        dst[0] = level & blueMask;
        dst[1] = level & greenMask;
        dst[2] = level & redMask;
        dst[3] = 255;
    }
}

} // namespace scalar
} // namespace Vonari
