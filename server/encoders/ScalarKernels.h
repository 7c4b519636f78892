/*
 * Gives the signatures for packing, dithering, greying, adjusting, blending, resampling and
 * comparing pixels. The packers read four-byte frame pixels, blue first, and write the layout set
 * by the kernel or its PixelFormat argument. The buffers belong to the caller, who must size them
 * from the counts passed, since a plain pointer carries no length.
 */
#pragma once

#include "base/PixelFormat.h"

#include <cstddef>
#include <cstdint>

// The scalar bodies of the kernels of encoders/ColorSIMD.h, with the same signatures. They
// define the results; vector bodies finish their tails with them.
namespace Vonari::scalar {

void packRgb24(const uint8_t* src, uint8_t* dst, size_t n);
void packBgr24(const uint8_t* src, uint8_t* dst, size_t n);
// Each channel keeps its top six bits in the low bits of its byte, so 255 becomes 63.
void packRgb666(const uint8_t* src, uint8_t* dst, size_t n);
void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n);
// Red takes the top five bits and the low byte goes first: pure red is 0xF800, written as 00 F8.
void pack565(const uint8_t* src, uint8_t* dst, size_t n);
void pack555(const uint8_t* src, uint8_t* dst, size_t n);
void packRgb8(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format);
void ditherRgb222(const uint8_t* src, uint8_t* dst, int width, int height, int top);
// The left and top arguments set the phase of the 4 x 4 threshold matrix, so neighbouring tiles
// join without a seam only if each passes its own position. Rows follow one another without
// padding in both buffers.
void ditherRgb8(const uint8_t* src, uint8_t* dst, int width, int rows, int left, int top,
                const PixelFormat& format);

void lumaBGRX(const uint8_t* src, uint8_t* dst, size_t n);
void lumaRGBX(const uint8_t* src, uint8_t* dst, size_t n);
void greyShift(const uint8_t* src, uint8_t* dst, size_t n, int shift);
// grey8 for the maxima that have no shift of their own: (((m x 257) / 255) x L) >> 8.
void grey8Scaled(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum);
void grey16(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t redMax);
void grey24(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum);
void grey32(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum);
void grayModeBGRX(const uint8_t* src, uint8_t* dst, size_t n, bool red, bool green, bool blue);

void colorMatrixRow(uint8_t* pixels, size_t n, const float k[12]);
void scaleChannelsRow(uint8_t* pixels, size_t n, float kR, float kG, float kB);
void halveBytes(uint8_t* bytes, size_t n);
void scaleBytes(uint8_t* bytes, size_t n, uint16_t f);
void maskBytes(uint8_t* bytes, size_t n, uint8_t mask);
void halveFields16(uint8_t* pixels, size_t n, const PixelFormat& format);
void halveFields8(uint8_t* pixels, size_t n, const PixelFormat& format);
void scaleFields16(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f);
void scaleFields8(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f);
void quantizeRgb8(uint8_t* pixels, size_t n, const PixelFormat& format);

void alphaToMask(const uint32_t* pixels, size_t n, uint8_t threshold, uint8_t* mask);
bool hasAlpha(const uint32_t* pixels, size_t n);
// The layer's colours must already be multiplied by their alpha, because they are added whole to
// the dimmed destination: layer 50 with alpha 128 over 200 gives 50 + 99 = 149.
void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n);

void bilinearRow(const uint8_t* src, uint8_t* dst, int dstWidth, const int32_t* low,
                 const int32_t* high, const int32_t* weight);
void accumulateRow(const uint8_t* src, int32_t* acc, size_t n, int32_t weight);
void rotateBGRA(const uint8_t* src, int width, int height, size_t srcStride, int type,
                uint8_t* dst, size_t dstStride);

// Each 64-bit source pixel holds four half floats, red in the lowest bits, and becomes four bytes
// with blue first.
void halfFloatToSrgb(const uint64_t* src, uint8_t* dst, size_t n);

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n);
bool equalWithin(const uint8_t* a, const uint8_t* b, size_t n, uint8_t tolerance);

} // namespace Vonari::scalar
