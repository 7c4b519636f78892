/*
 * Computes on the CPU what the reducer's shader computes: a scaled picture, packed into 32-bit
 * elements. dispatch visits the elements and main fills each with one colour pixel or four grey
 * ones. Each pixel goes through contentPixel, which places it in the content rectangle and samples
 * the source, by area or bilinearly, through texel. The constructor copies the constants but keeps
 * references to the texture and the output, so both must outlive the object. The arithmetic is
 * integer throughout, with 65536 or 256 standing for one.
 */
#include "ReductionTwin.h"

#include <algorithm>
#include <cstring>

namespace compat {
namespace {

constexpr int32_t kOne = 65536;
// Has to equal the length of the weights array in coverage's signature, or the calls do not
// compile.
constexpr int32_t kMaxTaps = 16;
constexpr int32_t kGroupSide = 8;

} // namespace

ReductionTwin::ReductionTwin(std::span<const uint8_t> constants, Texture2D& source,
                             std::span<uint32_t> output)
    : gSource(source), gOutput(output)
{
    // Constants shorter than 64 bytes leave the remaining words at zero; longer ones are cut off.
    int32_t words[16] = {};
    std::memcpy(words, constants.data(), std::min(constants.size(), sizeof(words)));
    gSrcOrigin = {words[0], words[1]};
    gSrcSpan = {words[2], words[3]};
    gContentPos = {words[4], words[5]};
    gContentSize = {words[6], words[7]};
    gDstSize = {words[8], words[9]};
    gGrayscale = words[10];
    gBilinear = words[11];
    gStrideUints = words[12];
}

void ReductionTwin::dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    // main does not depend on z, so further layers would write the same values again; one pass
    // serves for each count but zero.
    if (groupsZ == 0)
        return;
    for (int32_t y = 0; y < int32_t(groupsY) * kGroupSide; ++y)
        for (int32_t x = 0; x < int32_t(groupsX) * kGroupSide; ++x)
            main(x, y);
}

// Reads outside the texture answer 0 and writes outside the view are dropped, as Direct3D's
// bounds rules have it.
ReductionTwin::uint3 ReductionTwin::texel(int32_t x, int32_t y) const
{
    const D3D11_TEXTURE2D_DESC& desc = gSource.description();
    if (x < 0 || y < 0 || UINT(x) >= desc.Width || UINT(y) >= desc.Height)
        return {0, 0, 0};
    // Four bytes a pixel. Formats other than the two RGBA ones are read as blue, green, red.
    const uint8_t* pixel = gSource.row(UINT(y)) + std::size_t(x) * 4;
    const bool rgba =
        desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    return rgba ? uint3{pixel[0], pixel[1], pixel[2]} : uint3{pixel[2], pixel[1], pixel[0]};
}

// Finds the source texels under destination pixel i and weights that total 256. For srcN 5, dstN 2
// and i 1 the span is 2.5 to 5: first is 2, s is 32768 and e is 196608. The three overlaps give
// 51, 102 and 102, which is 255, and the missing 1 goes to the first tap.
int32_t ReductionTwin::coverage(int32_t i, int32_t srcN, int32_t dstN, int32_t& first,
                                uint32_t (&weights)[16])
{
    const int32_t start = i * srcN;
    const int32_t end = (i + 1) * srcN;
    first = start / dstN;
    const int32_t s = ((start % dstN) * kOne) / dstN;
    int32_t e = ((end / dstN - first) * kOne) + ((end % dstN) * kOne) / dstN;
    // Rounding can make the span empty; one unit keeps the division by `step` defined.
    if (e <= s)
        e = s + 1;
    int32_t count = std::min((e - 1) / kOne + 1, kMaxTaps);
    if (first + count > srcN)
        count = srcN - first;
    count = std::max(count, 1);
    // The span is cut to the taps that are kept, so that the weights are shares of what is really
    // read.
    e = std::min(e, count * kOne);
    const int32_t step = e - s;
    int32_t sum = 0;
    for (int32_t p = 0; p < kMaxTaps; ++p) {
        int32_t overlap = 0;
        if (p < count)
            overlap = std::max(0, std::min(e, (p + 1) * kOne) - std::max(s, p * kOne));
        const int32_t weight = overlap * 256 / step;
        weights[p] = uint32_t(weight);
        sum += weight;
    }
    // Each weight was rounded down; the remainder is dealt out one by one from the first tap on.
    for (int32_t q = 0; sum < 256; q = (q + 1) % count) {
        weights[q] += 1;
        ++sum;
    }
    return count;
}

ReductionTwin::uint3 ReductionTwin::sampleArea(int32_t cx, int32_t cy) const
{
    int32_t firstX = 0;
    int32_t firstY = 0;
    uint32_t wx[kMaxTaps];
    uint32_t wy[kMaxTaps];
    const int32_t countX = coverage(cx, gSrcSpan.x, gContentSize.x, firstX, wx);
    const int32_t countY = coverage(cy, gSrcSpan.y, gContentSize.y, firstY, wy);
    uint3 sum{0, 0, 0};
    for (int32_t j = 0; j < countY; ++j) {
        uint3 row{0, 0, 0};
        for (int32_t i = 0; i < countX; ++i) {
            const uint3 t = texel(gSrcOrigin.x + firstX + i, gSrcOrigin.y + firstY + j);
            row = {row.r + t.r * wx[i], row.g + t.g * wx[i], row.b + t.b * wx[i]};
        }
        sum = {sum.r + row.r * wy[j], sum.g + row.g * wy[j], sum.b + row.b * wy[j]};
    }
    // Both sets of weights total 256, so the sum is scaled by 65536. White reaches 255 * 65536,
    // which fits in 32 bits.
    return {sum.r >> 16, sum.g >> 16, sum.b >> 16};
}

ReductionTwin::Axis ReductionTwin::bilinearAxis(int32_t i, int32_t srcN, int32_t dstN)
{
    const int32_t step = (srcN << 16) / dstN;
    // Maps the pixel's centre to a position between texel centres. Four texels onto two pixels:
    // step is 131072, and pixel 1 gets 163840, or 2.5, hence index 2 and weight 128. When
    // enlarging, the first pixels can fall before texel 0 and are held there.
    const int32_t pos = std::max(0, step / 2 - 32768 + i * step);
    int32_t index = pos >> 16;
    int32_t frac = pos & 0xFFFF;
    if (index >= srcN - 1) {
        index = srcN - 1;
        frac = 0;
    }
    const int32_t next = index + 1 < srcN ? index + 1 : index;
    return {index, next, uint32_t(frac >> 8)};
}

ReductionTwin::uint3 ReductionTwin::blend(uint3 a, uint3 b, uint32_t w)
{
    return {(a.r * (256 - w) + b.r * w) >> 8, (a.g * (256 - w) + b.g * w) >> 8,
            (a.b * (256 - w) + b.b * w) >> 8};
}

ReductionTwin::uint3 ReductionTwin::sampleBilinear(int32_t cx, int32_t cy) const
{
    const Axis ax = bilinearAxis(cx, gSrcSpan.x, gContentSize.x);
    const Axis ay = bilinearAxis(cy, gSrcSpan.y, gContentSize.y);
    const int32_t x0 = gSrcOrigin.x + ax.index;
    const int32_t x1 = gSrcOrigin.x + ax.next;
    const int32_t y0 = gSrcOrigin.y + ay.index;
    const int32_t y1 = gSrcOrigin.y + ay.next;
    const uint3 upper = blend(texel(x0, y0), texel(x1, y0), ax.weight);
    const uint3 lower = blend(texel(x0, y1), texel(x1, y1), ax.weight);
    return blend(upper, lower, ay.weight);
}

bool ReductionTwin::contentPixel(int32_t x, int32_t y, uint3& rgb) const
{
    rgb = {0, 0, 0};
    const int32_t cx = x - gContentPos.x;
    const int32_t cy = y - gContentPos.y;
    if (cx < 0 || cy < 0 || cx >= gContentSize.x || cy >= gContentSize.y)
        return false;
    rgb = gBilinear != 0 ? sampleBilinear(cx, cy) : sampleArea(cx, cy);
    return true;
}

uint32_t ReductionTwin::greyPixel(int32_t x, int32_t y) const
{
    uint3 rgb{};
    // An element holds four pixels and may reach past the right edge; those beyond it stay 0.
    if (x >= gDstSize.x || !contentPixel(x, y, rgb))
        return 0;
    // The three factors total 256, so white stays 255.
    return (77 * rgb.r + 150 * rgb.g + 29 * rgb.b) >> 8;
}

uint32_t ReductionTwin::colourPixel(int32_t x, int32_t y) const
{
    uint3 rgb{};
    if (!contentPixel(x, y, rgb))
        return 0;
    return rgb.b | (rgb.g << 8) | (rgb.r << 16) | 0xFF000000u;
}

void ReductionTwin::main(int32_t x, int32_t y)
{
    // Groups cover 8 x 8 elements, so the last ones can reach past the picture.
    if (x >= gStrideUints || y >= gDstSize.y)
        return;
    uint32_t value = 0;
    if (gGrayscale != 0) {
        // The leftmost pixel takes the lowest byte: element 2 holds pixels 8 to 11.
        for (int32_t k = 0; k < 4; ++k)
            value |= greyPixel(x * 4 + k, y) << (8 * k);
    } else {
        value = colourPixel(x, y);
    }
    const std::size_t at = std::size_t(y) * std::size_t(gStrideUints) + std::size_t(x);
    if (at < gOutput.size())
        gOutput[at] = value;
}

} // namespace compat
