#pragma once

// The capture fit written plainly, pixel by pixel from its rule, as the oracle of the CPU fit,
// the GPU reducer and its shader: bars of 0; inside the content B, G and R from the source area
// copied, doubled, averaged over areas or enlarged bilinearly, and the fourth byte 255, which in
// a BGRX frame is padding that every path writes alike.

#include "base/Image.h"
#include "support/AreaReference.h"
#include "windows/CaptureFit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vonari {

// One output index of a bilinear axis: centres onto centres in 16.16 fixed point, the lower
// source index, its neighbour (itself at the last), and the neighbour's weight in 256ths.
struct ReferenceBilinearTap
{
    int32_t index;
    int32_t next;
    uint32_t weight;
};

inline ReferenceBilinearTap referenceBilinearTap(int32_t i, int32_t srcN, int32_t dstN)
{
    const int64_t step = (int64_t(srcN) << 16) / dstN;
    const int64_t pos = std::max<int64_t>(0, step / 2 - 32768 + int64_t(i) * step);
    int32_t index = int32_t(pos >> 16);
    uint32_t weight = uint32_t((pos & 0xFFFF) >> 8);
    if (index >= srcN - 1) {
        index = srcN - 1;
        weight = 0;
    }
    return {index, std::min(index + 1, srcN - 1), weight};
}

// Across first, back to whole bytes, then down.
inline void referenceBilinearPixel(const uint8_t* source, size_t stride, int32_t srcWidth,
                                   int32_t srcHeight, int32_t x, int32_t y, int32_t dstWidth,
                                   int32_t dstHeight, uint8_t* out)
{
    const ReferenceBilinearTap across = referenceBilinearTap(x, srcWidth, dstWidth);
    const ReferenceBilinearTap down = referenceBilinearTap(y, srcHeight, dstHeight);
    const auto at = [&](int32_t column, int32_t row, int c) {
        return uint32_t(source[size_t(row) * stride + size_t(column) * 4 + size_t(c)]);
    };
    const auto blend = [](uint32_t a, uint32_t b, uint32_t w) {
        return (a * (256 - w) + b * w) >> 8;
    };
    for (int c = 0; c < 3; ++c) {
        const uint32_t upper =
            blend(at(across.index, down.index, c), at(across.next, down.index, c), across.weight);
        const uint32_t lower =
            blend(at(across.index, down.next, c), at(across.next, down.next, c), across.weight);
        out[c] = uint8_t(blend(upper, lower, down.weight));
    }
    out[3] = 255;
}

// source: srcWidth x srcHeight pixels, rows packed.
inline Image referenceFit(const uint8_t* source, int32_t srcWidth, int32_t srcHeight,
                          int32_t dstWidth, int32_t dstHeight)
{
    const CaptureFit fit(srcWidth, srcHeight, dstWidth, dstHeight);
    const size_t stride = size_t(srcWidth) * 4;
    const std::vector<AreaTaps> columns = CaptureFit::coverage(srcWidth, fit.contentWidth);
    const std::vector<AreaTaps> rows = CaptureFit::coverage(srcHeight, fit.contentHeight);
    const auto opaque = [&](int32_t x, int32_t y, uint8_t* to) {
        std::memcpy(to, source + size_t(y) * stride + size_t(x) * 4, 3);
        to[3] = 255;
    };

    Image out;
    out.allocate(dstWidth, dstHeight, kFrameFormat);
    for (int32_t y = 0; y < fit.contentHeight; ++y) {
        for (int32_t x = 0; x < fit.contentWidth; ++x) {
            uint8_t* to = out.data() + size_t(fit.contentY + y) * out.stride()
                + size_t(fit.contentX + x) * 4;
            if (fit.copied())
                opaque(fit.srcX + x, fit.srcY + y, to);
            else if (fit.doubled())
                opaque(x / 2, y / 2, to);
            else if (fit.bilinear)
                referenceBilinearPixel(source, stride, srcWidth, srcHeight, x, y,
                                       fit.contentWidth, fit.contentHeight, to);
            else
                referenceAreaPixel(source, stride, columns[size_t(x)], rows[size_t(y)], to);
        }
    }
    return out;
}

} // namespace Vonari
