#pragma once

// The GPU reducer's compute shader written again in C++ for the machine's Dispatch: the same
// names and the same integer steps, over the bound texture, constants and output. A fast GPU
// for the code that drives the shader; the shader itself is checked by running it.

#include "Texture2D.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace compat {

class ReductionTwin
{
public:
    // constants: the shader's 64-byte Params; output: the unordered-access view's elements.
    ReductionTwin(std::span<const uint8_t> constants, Texture2D& source,
                  std::span<uint32_t> output);

    // Thread groups of 8 x 8 x 1.
    void dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);

private:
    struct int2
    {
        int32_t x;
        int32_t y;
    };
    struct uint3
    {
        uint32_t r;
        uint32_t g;
        uint32_t b;
    };
    struct Axis
    {
        int32_t index;
        int32_t next;
        uint32_t weight;
    };

    void main(int32_t x, int32_t y);
    uint3 texel(int32_t x, int32_t y) const;
    static int32_t coverage(int32_t i, int32_t srcN, int32_t dstN, int32_t& first,
                            uint32_t (&weights)[16]);
    uint3 sampleArea(int32_t cx, int32_t cy) const;
    static Axis bilinearAxis(int32_t i, int32_t srcN, int32_t dstN);
    static uint3 blend(uint3 a, uint3 b, uint32_t w);
    uint3 sampleBilinear(int32_t cx, int32_t cy) const;
    bool contentPixel(int32_t x, int32_t y, uint3& rgb) const;
    uint32_t greyPixel(int32_t x, int32_t y) const;
    uint32_t colourPixel(int32_t x, int32_t y) const;

    int2 gSrcOrigin{};
    int2 gSrcSpan{};
    int2 gContentPos{};
    int2 gContentSize{};
    int2 gDstSize{};
    int32_t gGrayscale = 0;
    int32_t gBilinear = 0;
    int32_t gStrideUints = 0;
    Texture2D& gSource;
    std::span<uint32_t> gOutput;
};

} // namespace compat
