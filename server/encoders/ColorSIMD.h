#pragma once

#include "base/PixelFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Row kernels over plain pointers and counts. Unless a kernel says otherwise, pixels are
// 32-bit frame pixels, bytes B, G, R, X (or A) in memory, counts are in pixels, and "rows"
// kernels take their rows back to back. The kernels and what each computes are listed in
// encoders/PixelKernels.def. Every kernel has a scalar body that defines its result; faster
// bodies, picked by the processor probe (encoders/CpuFeatures.h), give the same bytes. No
// kernel locks; the resizers keep per-thread scratch that only grows.

// The 4 x 4 ordered-dither matrix, indexed [y & 3][x & 3] by the pixel's place in the image.
inline constexpr uint8_t kDitherMatrix[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The 8-bit format ditherRgb222 writes: two bits a channel, red at bit 4, green 2, blue 0.
inline constexpr PixelFormat kRgb222Format{8, 6, 0, 1, 3, 3, 3, 4, 2, 0, {0, 0, 0}};

// The kernels with a body per path, each declared from its line in the list.
#define VONARI_KERNEL(name, Ret, params, ...) Ret name params;
#include "encoders/PixelKernels.def"

// A kernel that writes frame pixels in a destination format, as packRgb8 does.
using FormatRowKernel = void (*)(const uint8_t* src, uint8_t* dst, size_t n,
                                 const PixelFormat& format);

// ---- Beside the kernels: their tables, and work made of them ----

// One byte a pixel for an 8-bit grey format of the given maximum.
void grey8(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum);
// table[i] = ((i x maximum) / 255) << shift; all 0 for shifts of 16 or more.
void greyTable16(uint16_t table[256], uint16_t maximum, int shift);

// Per output index of an axis resized from srcLength to dstLength: the two source indices to
// blend and the weight of the high one in 256ths. Output centres map onto input centres and
// both ends clamp. The vectors are resized to dstLength (emptied when a length is not above 0).
void bilinearAxis(int32_t srcLength, int32_t dstLength, std::vector<int32_t>& low,
                  std::vector<int32_t>& high, std::vector<int32_t>& weight);
// Bilinear resize; strides in bytes. Nothing happens when a pointer is null or a size is not
// above 0.
void scaleBilinearBGRA(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride,
                       uint8_t* dst, int dstWidth, int dstHeight, size_t dstStride);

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

// 4,096 entries: linear light (i + 0.5) / 4096 to an sRGB byte. Built once per process.
const std::array<uint8_t, 4096>& srgbEncodeTable();

// Compares a and b (length bytes) in blocks of blockSize bytes, the last one shorter when the
// length is not a multiple, and sets map[s] to 1 for each differing block s. Bytes compare
// exactly, or within the tolerance when it is not 0. Map bytes already set are left set and
// their blocks are not compared; blocks past mapLength are not looked at.
void markChangedBlocks(const uint8_t* a, const uint8_t* b, size_t length, size_t blockSize,
                       uint8_t* map, size_t mapLength, uint8_t tolerance);

} // namespace Vonari
