/*
 * Resamples and turns images of four-byte pixels. The two row kernels leave the geometry to the
 * caller: bilinearRow takes ready-made source columns and weights, and accumulateRow adds one
 * weighted row to sums the caller holds. rotateBGRA picks a path by type, sending quarter turns
 * through the tiled quarterTurn and handling half turns and plain copies row by row. Source and
 * destination must not overlap when rotating.
 */
#include "encoders/KernelBodies.h"

#include <algorithm>
#include <cstring>

namespace Vonari::scalar {

namespace {

// A tile of 32 x 32 pixels touches 4096 bytes of pixels on each side.
constexpr int kTile = 32;

// Quarter turns read the source down its columns; tiles keep both sides in cache. SourceOf
// maps a destination pixel (x, y) to its source column and row.
template <typename SourceOf>
void quarterTurn(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                 int dstWidth, int dstHeight, SourceOf sourceOf)
{
    for (int tileY = 0; tileY < dstHeight; tileY += kTile) {
        // Tiles at the edge are cut short: 70 rows split into 32, 32 and 6.
        const int endY = std::min(tileY + kTile, dstHeight);
        for (int tileX = 0; tileX < dstWidth; tileX += kTile) {
            const int endX = std::min(tileX + kTile, dstWidth);
            for (int y = tileY; y < endY; ++y) {
                uint8_t* out = dst + size_t(y) * dstStride + size_t(tileX) * 4;
                for (int x = tileX; x < endX; ++x, out += 4) {
                    const auto [column, row] = sourceOf(x, y);
                    std::memcpy(out, src + size_t(row) * srcStride + size_t(column) * 4, 4);
                }
            }
        }
    }
}

} // namespace

void bilinearRow(const uint8_t* src, uint8_t* dst, int dstWidth, const int32_t* low,
                 const int32_t* high, const int32_t* weight)
{
    for (int x = 0; x < dstWidth; ++x, dst += 4) {
        const uint8_t* left = src + size_t(low[x]) * 4;
        const uint8_t* right = src + size_t(high[x]) * 4;
        const unsigned w = unsigned(weight[x]);
        // Weights run from 0 to 256: 100 and 200 at weight 64 give (19200 + 12800) >> 8 = 125. At
        // weight 0 the right pixel is not read.
        for (int c = 0; c < 3; ++c)
            dst[c] = w == 0 ? left[c] : uint8_t((left[c] * (256u - w) + right[c] * w) >> 8);
        dst[3] = 255;
    }
}

void accumulateRow(const uint8_t* src, int32_t* acc, size_t n, int32_t weight)
{
    // Here n counts bytes, not pixels. The sums must be cleared before the first row, and weights
    // totalling more than 8421504 could overflow them on white input.
    for (size_t i = 0; i < n; ++i)
        acc[i] += weight * src[i];
}

void rotateBGRA(const uint8_t* src, int width, int height, size_t srcStride, int type,
                uint8_t* dst, size_t dstStride)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    struct Place
    {
        int column;
        int row;
    };
    const size_t rowBytes = size_t(width) * 4;
    switch (type) {
    case 1:
        // A clockwise turn: the output is height pixels wide and width tall, and its first pixel
        // is the source's bottom left one.
        quarterTurn(src, srcStride, dst, dstStride, height, width,
                    [height](int x, int y) { return Place{y, height - 1 - x}; });
        return;
    case 2:
        for (int r = 0; r < height; ++r) {
            // Starts just past the end of the mirrored row, as the loop steps back before each
            // copy.
            const uint8_t* in = src + size_t(height - 1 - r) * srcStride + rowBytes;
            uint8_t* out = dst + size_t(r) * dstStride;
            for (int x = 0; x < width; ++x, out += 4) {
                in -= 4;
                std::memcpy(out, in, 4);
            }
        }
        return;
    case 3:
        // Counterclockwise: the source's top right pixel comes first.
        quarterTurn(src, srcStride, dst, dstStride, height, width,
                    [width](int x, int y) { return Place{width - 1 - y, x}; });
        return;
    default:
        // One copy will do only when neither side has row padding; otherwise the padding in dst
        // must be skipped.
        if (srcStride == rowBytes && dstStride == rowBytes) {
            std::memcpy(dst, src, rowBytes * size_t(height));
            return;
        }
        for (int r = 0; r < height; ++r)
            std::memcpy(dst + size_t(r) * dstStride, src + size_t(r) * srcStride, rowBytes);
        return;
    }
}

} // namespace Vonari::scalar
