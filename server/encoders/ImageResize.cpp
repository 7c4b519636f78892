/*
 * Resizes four-byte pixels in two ways: bilinear sampling between neighbouring pixels, and
 * weighted area averaging driven by tap tables from the caller. Both work a destination row at a
 * time in fixed point and set the fourth byte of the pixels they compute to 255. Bilinear scaling
 * resamples source rows horizontally, then blends two of them; area scaling sums weighted rows
 * first, then columns. Their working buffers belong to the calling thread and are reused between
 * calls.
 */
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Vonari {

namespace {

// Axis tables and the two resampled rows of scaleBilinearBGRA, kept per thread; they only grow.
struct BilinearScratch
{
    std::vector<int32_t> columnLow, columnHigh, columnWeight;
    std::vector<int32_t> rowLow, rowHigh, rowWeight;
    std::vector<uint8_t> upper, lower;
};

BilinearScratch& bilinearScratch()
{
    thread_local BilinearScratch scratch;
    return scratch;
}

// One int32 per source byte reached by the column taps, per thread.
std::vector<int32_t>& areaAccumulator()
{
    thread_local std::vector<int32_t> accumulator;
    return accumulator;
}

// The weight is the lower row's share of 256. At weight 64, levels 100 and 200 give (100 x 192 +
// 200 x 64) >> 8 = 125.
void blendRows(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int width,
               unsigned weight)
{
    for (int x = 0; x < width; ++x, upper += 4, lower += 4, dst += 4) {
        for (int c = 0; c < 3; ++c)
            dst[c] = uint8_t((upper[c] * (256u - weight) + lower[c] * weight) >> 8);
        dst[3] = 255;
    }
}

// Accepts weights that are not negative and sum to at most 256, which keeps the later sums within
// 32 bits and the result within a byte. The limit on first keeps first + count from overflowing.
bool wellFormed(const AreaTaps& taps)
{
    if (taps.first < 0 || taps.count < 1 || taps.count > AreaTaps::kMaxCount
        || taps.first > std::numeric_limits<int32_t>::max() - taps.count)
        return false;
    int sum = 0;
    for (int j = 0; j < taps.count; ++j) {
        // Comparing with what is left of 256, rather than adding first, means that a huge weight
        // cannot overflow the sum.
        if (taps.weights[j] < 0 || taps.weights[j] > 256 - sum)
            return false;
        sum += taps.weights[j];
    }
    return true;
}

// The source columns the taps reach, 0 when a record is malformed.
int64_t areaReach(const AreaTaps* taps, int count)
{
    int64_t reach = 0;
    for (int i = 0; i < count; ++i) {
        if (!wellFormed(taps[i]))
            return 0;
        reach = std::max(reach, int64_t(taps[i].first) + taps[i].count);
    }
    // A well-formed record reaches at least one column, so 0 can only mean a malformed record or
    // an empty table.
    return reach;
}

} // namespace

void bilinearAxis(int32_t srcLength, int32_t dstLength, std::vector<int32_t>& low,
                  std::vector<int32_t>& high, std::vector<int32_t>& weight)
{
    const size_t count = srcLength > 0 && dstLength > 0 ? size_t(dstLength) : 0;
    low.resize(count);
    high.resize(count);
    weight.resize(count);
    if (count == 0)
        return;
    // 16.16 fixed point, in 64 bits so that long axes cannot overflow.
    const int64_t step = (int64_t(srcLength) << 16) / dstLength;
    for (size_t i = 0; i < count; ++i) {
        // Pixel centres are lined up: half a step in, less half a source pixel (32768). From 4
        // pixels to 2 the step is 131072, so the positions are 32768 and 163840: indices 0 and 2,
        // each with weight 128. When enlarging, the first position can be negative and is held at
        // 0.
        const int64_t pos = std::max<int64_t>(0, step / 2 - 32768 + int64_t(i) * step);
        int32_t index = int32_t(pos >> 16);
        int32_t w = int32_t((pos & 0xFFFF) >> 8);
        // At the last source pixel there is no right neighbour to blend with, so the weight drops
        // to 0 and both indices name that pixel.
        if (index >= srcLength - 1) {
            index = srcLength - 1;
            w = 0;
        }
        low[i] = index;
        high[i] = index + 1 < srcLength ? index + 1 : index;
        weight[i] = w;
    }
}

void scaleBilinearBGRA(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride,
                       uint8_t* dst, int dstWidth, int dstHeight, size_t dstStride)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return;
    BilinearScratch& s = bilinearScratch();
    bilinearAxis(srcWidth, dstWidth, s.columnLow, s.columnHigh, s.columnWeight);
    bilinearAxis(srcHeight, dstHeight, s.rowLow, s.rowHigh, s.rowWeight);
    const size_t rowBytes = size_t(dstWidth) * 4;
    s.upper.resize(rowBytes);
    s.lower.resize(rowBytes);

    // Which source row each buffer holds, so that every source row is resampled once.
    int upperRow = -1;
    // Both start at -1, which matches no row, because the thread's buffers may still hold rows of
    // an earlier image.
    int lowerRow = -1;
    const auto resample = [&](int sourceRow, std::vector<uint8_t>& into) {
        bilinearRow(src + size_t(sourceRow) * srcStride, into.data(), dstWidth,
                    s.columnLow.data(), s.columnHigh.data(), s.columnWeight.data());
    };
    for (int y = 0; y < dstHeight; ++y) {
        const int y0 = s.rowLow[size_t(y)];
        const int y1 = s.rowHigh[size_t(y)];
        const unsigned w = unsigned(s.rowWeight[size_t(y)]);
        if (upperRow != y0) {
            // Moving from source rows 0 and 1 to rows 1 and 2, the lower buffer already holds row
            // 1. Swapping the buffers together with their row numbers leaves only row 2 to
            // resample.
            if (lowerRow == y0) {
                std::swap(s.upper, s.lower);
                std::swap(upperRow, lowerRow);
            } else {
                resample(y0, s.upper);
                upperRow = y0;
            }
        }
        uint8_t* out = dst + size_t(y) * dstStride;
        // With no weight on the lower row it is neither resampled nor blended, and the upper row
        // is copied as it stands.
        if (w != 0 && y1 != y0) {
            if (lowerRow != y1) {
                resample(y1, s.lower);
                lowerRow = y1;
            }
            blendRows(s.upper.data(), s.lower.data(), out, dstWidth, w);
        } else {
            std::memcpy(out, s.upper.data(), rowBytes);
        }
    }
}

void downscaleAreaBGRA(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                       const AreaTaps* columnTaps, int dstWidth, const AreaTaps* rowTaps,
                       int dstHeight)
{
    if (!src || !dst || !columnTaps || !rowTaps || dstWidth <= 0 || dstHeight <= 0)
        return;
    // Columns past the source stride would be read from the next row, or beyond the image.
    const int64_t reach = areaReach(columnTaps, dstWidth);
    // The stride bounds the columns, but no source height is passed in: the caller must keep the
    // row taps inside the image.
    if (reach <= 0 || uint64_t(reach) * 4 > srcStride || areaReach(rowTaps, dstHeight) <= 0)
        return;
    const size_t reachedBytes = size_t(reach) * 4;
    std::vector<int32_t>& acc = areaAccumulator();
    acc.resize(reachedBytes);
    for (int y = 0; y < dstHeight; ++y) {
        const AreaTaps& rows = rowTaps[y];
        // The sums of the previous destination row, or of an earlier call, are still in the buffer
        // and would be added to this one.
        std::fill_n(acc.begin(), reachedBytes, 0);
        for (int j = 0; j < rows.count; ++j)
            accumulateRow(src + size_t(rows.first + j) * srcStride, acc.data(), reachedBytes,
                          rows.weights[j]);
        uint8_t* out = dst + size_t(y) * dstStride;
        for (int x = 0; x < dstWidth; ++x, out += 4) {
            const AreaTaps& columns = columnTaps[x];
            const int32_t* first = acc.data() + size_t(columns.first) * 4;
            // With one row of weight 256, levels 10 and 20 accumulate to 2560 and 5120. Column
            // weights of 128 each then give 983040, and the shift by 16 leaves 15.
            for (int c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int j = 0; j < columns.count; ++j)
                    sum += columns.weights[j] * first[j * 4 + c];
                // Both axes sum to 256: one shift by 16 rounds the two passes together.
                out[c] = uint8_t(sum >> 16);
            }
            out[3] = 255;
        }
    }
}

} // namespace Vonari
