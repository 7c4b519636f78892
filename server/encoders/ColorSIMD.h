#pragma once

#include "base/PixelFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Row kernels over plain pointers and counts. Unless a kernel says otherwise, pixels are
// 32-bit frame pixels, bytes B, G, R, X (or A) in memory, counts are in pixels, and "rows"
// kernels take their rows back to back. Every kernel has a scalar body that defines its
// result; faster bodies, picked by the processor probe (encoders/CpuFeatures.h), give the
// same bytes. No kernel locks; the resizers keep per-thread scratch that only grows.

// ---- Packing for the translator ----

// Bytes R, G, B.
void packRgb24(const uint8_t* src, uint8_t* dst, size_t n);
// Bytes B, G, R.
void packBgr24(const uint8_t* src, uint8_t* dst, size_t n);
// Bytes R >> 2, G >> 2, B >> 2.
void packRgb666(const uint8_t* src, uint8_t* dst, size_t n);
// Bytes 2, 1, 0, 3 of each source pixel; src may equal dst.
void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n);
// (R >> 3) << 11 | (G >> 2) << 5 | B >> 3, low byte first.
void pack565(const uint8_t* src, uint8_t* dst, size_t n);
// (R >> 3) << 10 | (G >> 3) << 5 | B >> 3, low byte first.
void pack555(const uint8_t* src, uint8_t* dst, size_t n);
// One byte a pixel: each channel's top bits, as many as its maximum has, at its shift.
void packRgb8(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format);

// The 4 x 4 ordered-dither matrix, indexed [y & 3][x & 3] by the pixel's place in the image.
inline constexpr uint8_t kDitherMatrix[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Whole rows to RGB222 (R at bit 4, G at 2, B at 0) with the matrix times 4; top is the image
// row of the first row, columns start at 0.
void ditherRgb222(const uint8_t* src, uint8_t* dst, int width, int height, int top);
// Rows of width pixels whose first pixel sits at (left, top) in the image, dithered to the
// bits of each channel of an 8-bit format.
void ditherRgb8(const uint8_t* src, uint8_t* dst, int width, int rows, int left, int top,
                const PixelFormat& format);

// ---- Luma and grey ----

// (77 R + 150 G + 29 B) >> 8.
void lumaBGRX(const uint8_t* src, uint8_t* dst, size_t n);
// The same from pixels whose byte 0 is red.
void lumaRGBX(const uint8_t* src, uint8_t* dst, size_t n);
// (B + 2G + R) >> shift, for shifts of 2 to 8.
void greyShift(const uint8_t* src, uint8_t* dst, size_t n, int shift);
// One byte a pixel for an 8-bit grey format of the given maximum.
void grey8(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum);
// table[i] = ((i x maximum) / 255) << shift; all 0 for shifts of 16 or more.
void greyTable16(uint16_t table[256], uint16_t maximum, int shift);
// Two bytes a pixel, low first, for a 16-bit grey format.
void grey16(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t redMax);
// Three bytes a pixel: the level in byte redShift / 8, the others 0. A level byte outside the
// pixel (a shift of 24 or more) leaves all three bytes 0.
void grey24(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum);
// Four bytes a pixel: the level in byte redShift / 8, bytes 0 to 2 otherwise 0 and byte 3 255
// unless it carries the level. A shift of 32 or more leaves no byte for the level.
void grey32(const uint8_t* src, uint8_t* dst, size_t n, int redShift, uint16_t maximum);
// L = (B + 2G + R) >> 2 into the flagged channels: bytes (L|0, L|0, L|0, 255).
void grayModeBGRX(const uint8_t* src, uint8_t* dst, size_t n, bool red, bool green, bool blue);

// ---- Colour effects ----

// Each output channel from (R, G, B, 1) and its row of the 3 x 4 matrix k (red k0..k3, green
// k4..k7, blue k8..k11), rounded to nearest even and clamped to 0..255 (NaN gives 0); byte 3
// is kept.
void colorMatrixRow(uint8_t* pixels, size_t n, const float k[12]);
// Each channel times its factor, rounded and clamped as colorMatrixRow; byte 3 is kept.
void scaleChannelsRow(uint8_t* pixels, size_t n, float kR, float kG, float kB);
// Counts in bytes.
void halveBytes(uint8_t* bytes, size_t n);
// (b x f) >> 8, for f below 256.
void scaleBytes(uint8_t* bytes, size_t n, uint16_t f);
void maskBytes(uint8_t* bytes, size_t n, uint8_t mask);
// Each channel field shifted right by one inside its own bits; 16-bit pixels little-endian.
void halveFields16(uint8_t* pixels, size_t n, const PixelFormat& format);
void halveFields8(uint8_t* pixels, size_t n, const PixelFormat& format);
// Each channel field c becomes (c x f) >> 8, for f below 256; 16-bit pixels little-endian.
void scaleFields16(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f);
void scaleFields8(uint8_t* pixels, size_t n, const PixelFormat& format, uint16_t f);
// The colour quantisation of 8-bit colour pixels, coarser steps for wider channels.
void quantizeRgb8(uint8_t* pixels, size_t n, const PixelFormat& format);

// ---- Cursor masks and blending ----

// Bit i (most significant first, 8 pixels a byte) set when byte 3 of pixel i is above the
// threshold; writes (n + 7) / 8 bytes, the unused bits of the last one 0.
void alphaToMask(const uint32_t* pixels, size_t n, uint8_t threshold, uint8_t* mask);
// Whether any byte 3 is non-zero.
bool hasAlpha(const uint32_t* pixels, size_t n);
// Premultiplied BGRA layer over BGRX pixels; dst keeps its byte 3.
void blendOverBGRA(const uint8_t* layer, uint8_t* dst, size_t n);

// ---- Resizing and rotation ----

// Per output index of an axis resized from srcLength to dstLength: the two source indices to
// blend and the weight of the high one in 256ths. Output centres map onto input centres and
// both ends clamp. The vectors are resized to dstLength (emptied when a length is not above 0).
void bilinearAxis(int32_t srcLength, int32_t dstLength, std::vector<int32_t>& low,
                  std::vector<int32_t>& high, std::vector<int32_t>& weight);
// One row resampled horizontally by the tables of bilinearAxis; byte 3 is 255.
void bilinearRow(const uint8_t* src, uint8_t* dst, int dstWidth, const int32_t* low,
                 const int32_t* high, const int32_t* weight);
// Bilinear resize; strides in bytes. Nothing happens when a pointer is null or a size is not
// above 0.
void scaleBilinearBGRA(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride,
                       uint8_t* dst, int dstWidth, int dstHeight, size_t dstStride);

// acc[i] += weight x src[i]; counts in bytes.
void accumulateRow(const uint8_t* src, int32_t* acc, size_t n, int32_t weight);

// The source pixels that make up one output column or row: count pixels from first on, each
// covering weights[j] 256ths of the output pixel; the weights sum to 256.
struct AreaTaps
{
    static constexpr int kMaxCount = 16;
    int32_t first = 0;
    int32_t count = 0;
    int32_t weights[kMaxCount] = {};
};

// Area (box-filter) downscale by one record of taps per output column and per output row;
// strides in bytes; byte 3 is 255. Nothing happens when a pointer is null, a size is not above
// 0, a record is malformed (first below 0, count outside 1..16, a weight below 0 or weights
// summing to more than 256), or the column taps reach past the source stride.
void downscaleAreaBGRA(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                       const AreaTaps* columnTaps, int dstWidth, const AreaTaps* rowTaps,
                       int dstHeight);

// Rotates a width x height image: type 1 a quarter turn clockwise, 2 a half turn, 3 a quarter
// turn counter-clockwise (the quarter turns give height x width), any other type a copy.
// Strides in bytes. Nothing happens when a pointer is null or a size is not above 0.
void rotateBGRA(const uint8_t* src, int width, int height, size_t srcStride, int type,
                uint8_t* dst, size_t dstStride);

// ---- FP16 surfaces ----

// 4,096 entries: linear light (i + 0.5) / 4096 to an sRGB byte. Built once per process.
const std::array<uint8_t, 4096>& srgbEncodeTable();

// Pixels of four IEEE half floats (R, G, B, A, lowest first) tone-mapped on their luminance
// and encoded to sRGB bytes B, G, R, 255. Alpha is ignored; infinities, NaNs and negative
// values count as 0.
void halfFloatToSrgb(const uint64_t* src, uint8_t* dst, size_t n);

// ---- Comparison (change detection) ----

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n);

// Every |a[i] - b[i]| <= tolerance.
bool equalWithin(const uint8_t* a, const uint8_t* b, size_t n, uint8_t tolerance);

// Compares a and b (length bytes) in blocks of blockSize bytes, the last one shorter when the
// length is not a multiple, and sets map[s] to 1 for each differing block s. Bytes compare
// exactly, or within the tolerance when it is not 0. Map bytes already set are left set and
// their blocks are not compared; blocks past mapLength are not looked at.
void markChangedBlocks(const uint8_t* a, const uint8_t* b, size_t length, size_t blockSize,
                       uint8_t* map, size_t mapLength, uint8_t tolerance);

} // namespace Vonari
