#pragma once

#include "encoders/ColorSIMD.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vonari {

// Where a source of one size goes in an output of another: copied as it is, every pixel
// doubled, the middle cut out of a source at most 32 pixels larger each way, or else scaled
// keeping the aspect with letterbox bars around it. The CPU fit and the GPU reducer place a
// frame by this one rule so that both give the same pixels.
struct CaptureFit
{
    int32_t dstWidth = 0;
    int32_t dstHeight = 0;
    // The source area used.
    int32_t srcX = 0;
    int32_t srcY = 0;
    int32_t srcSpanWidth = 0;
    int32_t srcSpanHeight = 0;
    // The picture in the output; output pixels outside it are bars.
    int32_t contentX = 0;
    int32_t contentY = 0;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    // Enlarged with bilinear sampling rather than averaged over areas.
    bool bilinear = false;

    CaptureFit() = default;
    // For positive sizes; a size not above 0 leaves no content and no source area.
    CaptureFit(int32_t srcWidth, int32_t srcHeight, int32_t outWidth, int32_t outHeight);

    // The content fills the output at the source area's size: rows are copied.
    bool copied() const
    {
        return fillsOutput() && srcSpanWidth == dstWidth && srcSpanHeight == dstHeight;
    }
    // The content fills the output with every source pixel doubled both ways.
    bool doubled() const
    {
        return fillsOutput() && dstWidth == 2 * srcSpanWidth && dstHeight == 2 * srcSpanHeight;
    }
    bool fillsOutput() const { return contentWidth == dstWidth && contentHeight == dstHeight; }

    // The output pixel that shows the centre of source pixel (x, y): outside the output for a
    // pixel the crop leaves out, and -1, -1 when the fit has no content.
    std::array<int32_t, 2> outputPixel(int32_t x, int32_t y) const;

    // The area-averaging taps of each of dstN output pixels over srcN source pixels, in 32-bit
    // integer arithmetic (sizes up to 16384): every record sums to 256 and stays inside the
    // source. Sources wider than 16 pixels per output pixel are averaged over their first 16.
    static std::vector<AreaTaps> coverage(int32_t srcN, int32_t dstN);
};

} // namespace Vonari
