#include "encoders/ColorSIMD.h"

#include "encoders/KernelBodies.h"
#include "encoders/ScalarKernels.h"

#include <algorithm>
#include <cassert>

namespace Vonari {

namespace {

// One table of bodies per kernel; faster bodies take their slots here as they are written.
constexpr KernelBodies kPackRgb24{&scalar::packRgb24};
constexpr KernelBodies kPackBgr24{&scalar::packBgr24};
constexpr KernelBodies kPackRgb666{&scalar::packRgb666};
constexpr KernelBodies kSwapRedBlue{&scalar::swapRedBlue};
constexpr KernelBodies kPack565{&scalar::pack565};
constexpr KernelBodies kPack555{&scalar::pack555};
constexpr KernelBodies kPackRgb8{&scalar::packRgb8};
constexpr KernelBodies kDitherRgb222{&scalar::ditherRgb222};
constexpr KernelBodies kDitherRgb8{&scalar::ditherRgb8};
constexpr KernelBodies kLumaBGRX{&scalar::lumaBGRX};
constexpr KernelBodies kLumaRGBX{&scalar::lumaRGBX};
constexpr KernelBodies kGreyShift{&scalar::greyShift};
constexpr KernelBodies kGrey8Scaled{&scalar::grey8Scaled};
constexpr KernelBodies kGrey16{&scalar::grey16};
constexpr KernelBodies kGrey24{&scalar::grey24};
constexpr KernelBodies kGrey32{&scalar::grey32};
constexpr KernelBodies kGrayModeBGRX{&scalar::grayModeBGRX};
constexpr KernelBodies kColorMatrixRow{&scalar::colorMatrixRow};
constexpr KernelBodies kScaleChannelsRow{&scalar::scaleChannelsRow};
constexpr KernelBodies kHalveBytes{&scalar::halveBytes};
constexpr KernelBodies kScaleBytes{&scalar::scaleBytes};
constexpr KernelBodies kMaskBytes{&scalar::maskBytes};
constexpr KernelBodies kHalveFields16{&scalar::halveFields16};
constexpr KernelBodies kHalveFields8{&scalar::halveFields8};
constexpr KernelBodies kScaleFields16{&scalar::scaleFields16};
constexpr KernelBodies kScaleFields8{&scalar::scaleFields8};
constexpr KernelBodies kQuantizeRgb8{&scalar::quantizeRgb8};
constexpr KernelBodies kAlphaToMask{&scalar::alphaToMask};
constexpr KernelBodies kHasAlpha{&scalar::hasAlpha};
constexpr KernelBodies kBlendOverBGRA{&scalar::blendOverBGRA};
constexpr KernelBodies kBilinearRow{&scalar::bilinearRow};
constexpr KernelBodies kAccumulateRow{&scalar::accumulateRow};
constexpr KernelBodies kRotateBGRA{&scalar::rotateBGRA};
constexpr KernelBodies kHalfFloatToSrgb{&scalar::halfFloatToSrgb};
constexpr KernelBodies kEqualBytes{&scalar::equalBytes};
constexpr KernelBodies kEqualWithin{&scalar::equalWithin};

// 8-bit grey maxima that one plain shift of B + 2G + R serves.
struct GreyShiftCase
{
    uint8_t maximum;
    int shift;
};
constexpr GreyShiftCase kGreyShiftCases[] = {{63, 4}, {31, 5}, {15, 6}, {7, 7}, {3, 8}};

} // namespace

void packRgb24(const uint8_t* src, uint8_t* dst, size_t n)
{
    kPackRgb24(src, dst, n);
}

void packBgr24(const uint8_t* src, uint8_t* dst, size_t n)
{
    kPackBgr24(src, dst, n);
}

void packRgb666(const uint8_t* src, uint8_t* dst, size_t n)
{
    kPackRgb666(src, dst, n);
}

void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n)
{
    kSwapRedBlue(src, dst, n);
}

void pack565(const uint8_t* src, uint8_t* dst, size_t n)
{
    kPack565(src, dst, n);
}

void pack555(const uint8_t* src, uint8_t* dst, size_t n)
{
    kPack555(src, dst, n);
}

void packRgb8(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    kPackRgb8(src, dst, n, format);
}

void ditherRgb222(const uint8_t* src, uint8_t* dst, int width, int height, int top)
{
    kDitherRgb222(src, dst, width, height, top);
}

void ditherRgb8(const uint8_t* src, uint8_t* dst, int width, int rows, int left, int top,
                const PixelFormat& format)
{
    kDitherRgb8(src, dst, width, rows, left, top, format);
}

void lumaBGRX(const uint8_t* src, uint8_t* dst, size_t n)
{
    kLumaBGRX(src, dst, n);
}

void lumaRGBX(const uint8_t* src, uint8_t* dst, size_t n)
{
    kLumaRGBX(src, dst, n);
}

void greyShift(const uint8_t* src, uint8_t* dst, size_t n, int shift)
{
    assert(shift >= 2 && shift <= 8);
    kGreyShift(src, dst, n, shift);
}

void grey8(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum)
{
    if (maximum == 255) {
        lumaBGRX(src, dst, n);
        return;
    }
    const auto* shiftCase = std::find_if(std::begin(kGreyShiftCases), std::end(kGreyShiftCases),
                                         [maximum](const GreyShiftCase& c) {
                                             return c.maximum == maximum;
                                         });
    if (shiftCase != std::end(kGreyShiftCases))
        greyShift(src, dst, n, shiftCase->shift);
    else
        kGrey8Scaled(src, dst, n, maximum);
}

void grey16(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t redMax)
{
    kGrey16(src, dst, n, redShift, redMax);
}

void grey24(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum)
{
    kGrey24(src, dst, n, redShift, maximum);
}

void grey32(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum)
{
    kGrey32(src, dst, n, redShift, maximum);
}

void grayModeBGRX(const uint8_t* src, uint8_t* dst, size_t n, bool red, bool green, bool blue)
{
    kGrayModeBGRX(src, dst, n, red, green, blue);
}

void colorMatrixRow(uint8_t* pixels, size_t n, const float k[12])
{
    kColorMatrixRow(pixels, n, k);
}

void scaleChannelsRow(uint8_t* pixels, size_t n, float kR, float kG, float kB)
{
    kScaleChannelsRow(pixels, n, kR, kG, kB);
}

void halveBytes(uint8_t* bytes, size_t n)
{
    kHalveBytes(bytes, n);
}

void scaleBytes(uint8_t* bytes, size_t n, uint16_t f)
{
    assert(f < 256);
    kScaleBytes(bytes, n, f);
}

void maskBytes(uint8_t* bytes, size_t n, uint8_t mask)
{
    kMaskBytes(bytes, n, mask);
}

void halveFields16(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    kHalveFields16(pixels, n, format);
}

void halveFields8(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    kHalveFields8(pixels, n, format);
}

void scaleFields16(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f)
{
    assert(f < 256);
    kScaleFields16(pixels, n, format, f);
}

void scaleFields8(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f)
{
    assert(f < 256);
    kScaleFields8(pixels, n, format, f);
}

void quantizeRgb8(uint8_t* pixels, size_t n, const PixelFormat& format)
{
    kQuantizeRgb8(pixels, n, format);
}

void alphaToMask(const uint32_t* pixels, size_t n, uint8_t threshold, uint8_t* mask)
{
    kAlphaToMask(pixels, n, threshold, mask);
}

bool hasAlpha(const uint32_t* pixels, size_t n)
{
    return kHasAlpha(pixels, n);
}

void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n)
{
    kBlendOverBGRA(layer, dst, n);
}

void bilinearRow(const uint8_t* src, uint8_t* dst, int dstWidth, const int32_t* low,
                 const int32_t* high, const int32_t* weight)
{
    kBilinearRow(src, dst, dstWidth, low, high, weight);
}

void accumulateRow(const uint8_t* src, int32_t* acc, size_t n, int32_t weight)
{
    kAccumulateRow(src, acc, n, weight);
}

void rotateBGRA(const uint8_t* src, int width, int height, size_t srcStride, int type,
                uint8_t* dst, size_t dstStride)
{
    kRotateBGRA(src, width, height, srcStride, type, dst, dstStride);
}

void halfFloatToSrgb(const uint64_t* src, uint8_t* dst, size_t n)
{
    kHalfFloatToSrgb(src, dst, n);
}

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    return kEqualBytes(a, b, n);
}

bool equalWithin(const uint8_t* a, const uint8_t* b, size_t n, uint8_t tolerance)
{
    return kEqualWithin(a, b, n, tolerance);
}

void markChangedBlocks(const uint8_t* a, const uint8_t* b, size_t length, size_t blockSize,
                       uint8_t* map, size_t mapLength, uint8_t tolerance)
{
    if (blockSize == 0 || mapLength == 0 || a == b || !a || !b || !map)
        return;
    // One body for the whole call: the blocks are short, so the choice is made once.
    const auto same = [equal = kEqualBytes.pick(), within = kEqualWithin.pick(),
                       tolerance](const uint8_t* x, const uint8_t* y, size_t n) {
        return tolerance == 0 ? equal(x, y, n) : within(x, y, n, tolerance);
    };
    if (same(a, b, length))
        return;
    const size_t blockCount = length / blockSize + (length % blockSize != 0);
    const size_t markable = std::min(blockCount, mapLength);
    for (size_t s = 0; s < markable; ++s) {
        if (map[s])
            continue;
        const size_t start = s * blockSize;
        if (!same(a + start, b + start, std::min(blockSize, length - start)))
            map[s] = 1;
    }
}

} // namespace Vonari
