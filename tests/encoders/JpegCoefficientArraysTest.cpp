#include "support/LibjpegCoder.h"
#include "support/SyntheticFrames.h"

#include "encoders/JpegCoefficientArrays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

// One compressor codes image after image with its arrays kept: the largest first, then smaller
// ones of other samplings and component counts, then the largest again. Rows laid out for one
// image and reused by the next would change a stream; storage given back would change the hold.
TEST(JpegCoefficientArraysTest, KeptArraysCodeEveryImageAsTheLibrarysOwnDo)
{
    struct Case
    {
        const char* name;
        int32_t width;
        int32_t height;
        int components;
        int32_t quality;
        int lumaH;
        int lumaV;
    };
    constexpr Case kCases[] = {
        {"largest, 4:2:2", 600, 400, 4, 75, 2, 1},
        {"odd sides, 4:2:0", 333, 211, 4, 30, 2, 2},
        {"one block, 4:4:4", 8, 8, 4, 95, 1, 1},
        {"tall and thin, 4:4:4", 17, 390, 4, 100, 1, 1},
        {"grey", 250, 120, 1, 75, 1, 1},
        {"largest again, 4:2:0", 600, 400, 4, 5, 2, 2},
    };
    const Image frame = busyFrame(600, 400);
    std::vector<uint8_t> grey;
    for (size_t i = 0; i < frame.byteCount(); i += 4)
        grey.push_back(frame.data()[i + 1]);

    LibjpegCoder kept;
    const JpegCoefficientArrays arrays(kept.compressor());
    size_t largest = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool isGrey = c.components == 1;
        const LibjpegInput input{.pixels = isGrey ? grey.data() : frame.data(),
                                 .width = c.width,
                                 .height = c.height,
                                 .rowStride = isGrey ? frame.width : int32_t(frame.stride()),
                                 .components = c.components,
                                 .quality = c.quality,
                                 .lumaH = c.lumaH,
                                 .lumaV = c.lumaV};
        const std::vector<uint8_t> stream = kept.code(input);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(stream, LibjpegCoder().code(input));
        if (largest == 0)
            largest = arrays.heldBytes();
        EXPECT_EQ(arrays.heldBytes(), largest);
    }
    // 75 x 50 luma blocks and half as many for each chroma component, of 64 coefficients.
    EXPECT_GE(largest, size_t(75 * 50 * 2) * 64 * sizeof(int16_t));
}

} // namespace
} // namespace Vonari
