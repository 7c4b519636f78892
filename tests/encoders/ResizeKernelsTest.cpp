/*
 * Checks the pixel-scaling kernels against small hand-worked results and against slow scalar
 * references that define the exact rounding. The bilinear half builds index and weight tables for
 * each axis, blends rows with them, then compares whole scaled images with a resample that carries
 * nothing from one output row to the next. The area half builds box-coverage taps and gives the
 * same taps to the kernel and to the reference, so an inexact tap cannot cause a mismatch. Both
 * halves work in 256ths and expect byte 3 of the output to be 255 whatever the source holds.
 * Rejected input is tested by prefilling the destination and requiring it to stay unchanged.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"
#include "support/AreaReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::forEachKernelPath;
using kernel_test::kLengths;
using kernel_test::patternBytes;

// A BGRX image with a stride that may be wider than its rows.
struct TestImage
{
    int width = 0;
    int height = 0;
    // Counted in bytes, padding included. It must stay declared before bytes, whose initialiser
    // multiplies it by the height.
    size_t stride = 0;
    std::vector<uint8_t> bytes;

    TestImage(int w, int h, size_t padding = 0, uint8_t fill = 0)
        : width(w), height(h), stride(size_t(w) * 4 + padding), bytes(stride * size_t(h), fill)
    {}
    static TestImage pattern(int w, int h, size_t padding, uint32_t seed)
    {
        TestImage image(w, h, padding);
        // The pattern covers the padding too, so a kernel that reads past a row's end picks up
        // pattern bytes rather than zeros.
        image.bytes = patternBytes(image.bytes.size(), seed);
        return image;
    }
    uint8_t* pixel(int x, int y) { return bytes.data() + size_t(y) * stride + size_t(x) * 4; }
    const uint8_t* pixel(int x, int y) const
    {
        return bytes.data() + size_t(y) * stride + size_t(x) * 4;
    }
    // Leaves the padding out, so images with different strides can be compared row by row.
    std::vector<uint8_t> row(int y) const
    {
        return {pixel(0, y), pixel(0, y) + size_t(width) * 4};
    }
};

// Expected tables for one axis: output i blends source pixels low[i] and high[i], with weight[i]
// 256ths going to high[i].
struct AxisCase
{
    int32_t src, dst;
    std::vector<int32_t> low, high, weight;
};

TEST(BilinearAxis, MapsCentresOntoCentresAndClampsTheEnds)
{
    // Output i sits at (i + 0.5) * src / dst - 0.5. For 2 -> 4 that is -0.25, 0.25, 0.75 and 1.25:
    // the ends clamp to pixels 0 and 1 with weight 0, the middle two give 64 and 192. For 5 -> 3
    // the middle centre is exactly 2, yet the expected entry is pixel 1 with weight 255, one 256th
    // short of it, so the rounding down is part of what is pinned here.
    const AxisCase cases[] = {
        {4, 2, {0, 2}, {1, 3}, {128, 128}},
        {2, 4, {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 64, 192, 0}},
        {5, 3, {0, 1, 3}, {1, 2, 4}, {85, 255, 170}},
        {3, 3, {0, 1, 2}, {1, 2, 2}, {0, 0, 0}},
        {1, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0, 3, {}, {}, {}},
        {3, 0, {}, {}, {}},
    };
    for (const AxisCase& c : cases) {
        // The stale 9 shows that old contents are replaced, and that an axis of length 0 on either
        // side leaves the tables empty.
        std::vector<int32_t> low{9}, high{9}, weight{9};
        bilinearAxis(c.src, c.dst, low, high, weight);
        EXPECT_EQ(low, c.low) << c.src << " -> " << c.dst;
        EXPECT_EQ(high, c.high) << c.src << " -> " << c.dst;
        EXPECT_EQ(weight, c.weight) << c.src << " -> " << c.dst;
    }
}

// One output pixel blended from two source pixels, byte 3 opaque.
void blendPixel(const uint8_t* a, const uint8_t* b, int w, uint8_t* out)
{
    // The division drops the fraction, and weight 0 returns a exactly. With w = 64, bytes 0 and
    // 200 give 200 * 64 / 256 = 50.
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((a[c] * (256 - w) + b[c] * w) / 256);
    out[3] = 255;
}

// The tables hold pixel indices, hence the factor of 4, and each index must lie inside the source
// row because nothing here checks it.
std::vector<uint8_t> referenceRow(const uint8_t* src, int dstWidth,
                                  const std::vector<int32_t>& low,
                                  const std::vector<int32_t>& high,
                                  const std::vector<int32_t>& weight)
{
    std::vector<uint8_t> out(size_t(dstWidth) * 4);
    for (int x = 0; x < dstWidth; ++x)
        blendPixel(src + low[size_t(x)] * 4, src + high[size_t(x)] * 4, weight[size_t(x)],
                   &out[size_t(x) * 4]);
    return out;
}

TEST(BilinearRow, MatchesTheReferenceForShrinkingAndGrowing)
{
    forEachKernelPath([] {
        for (size_t n : kLengths) {
            for (int srcWidth : {1, 7, 23, 64}) {
                SCOPED_TRACE(testing::Message() << srcWidth << " -> " << n);
                const int dstWidth = int(n);
                std::vector<int32_t> low, high, weight;
                // The kernel and the reference share these tables, so this test judges only the
                // blending; the table values are pinned by the BilinearAxis test.
                bilinearAxis(srcWidth, dstWidth, low, high, weight);
                const std::vector<uint8_t> src = patternBytes(size_t(srcWidth) * 4, n + 1);
                // Sized to exactly n pixels, so a vector store that runs past the last pixel lands
                // in the guard.
                kernel_test::GuardedBuffer out(n * 4);
                bilinearRow(src.data(), out.data(), dstWidth, low.data(), high.data(),
                            weight.data());
                EXPECT_EQ(out.contents(), referenceRow(src.data(), dstWidth, low, high, weight));
                EXPECT_TRUE(out.guardIntact());
            }
        }
    });
}

// Every output row resampled from scratch: horizontally, rounded, then vertically.
TestImage referenceBilinear(const TestImage& src, int dstWidth, int dstHeight)
{
    std::vector<int32_t> cl, ch, cw, rl, rh, rw;
    bilinearAxis(src.width, dstWidth, cl, ch, cw);
    bilinearAxis(src.height, dstHeight, rl, rh, rw);
    TestImage out(dstWidth, dstHeight);
    // The horizontal blend is cut to whole bytes before the vertical one. Swapping the passes, or
    // keeping the fraction between them, can change a result by one, so a kernel has to follow
    // this order to match.
    for (int y = 0; y < dstHeight; ++y) {
        const std::vector<uint8_t> upper = referenceRow(src.pixel(0, rl[size_t(y)]), dstWidth, cl, ch, cw);
        const std::vector<uint8_t> lower = referenceRow(src.pixel(0, rh[size_t(y)]), dstWidth, cl, ch, cw);
        for (int x = 0; x < dstWidth; ++x)
            blendPixel(&upper[size_t(x) * 4], &lower[size_t(x) * 4], rw[size_t(y)], out.pixel(x, y));
    }
    return out;
}

TEST(ScaleBilinearBGRA, KnownSmallImages)
{
    TestImage twoWide(2, 1);
    // The source's fourth byte is 9 and the expected output has 255, so that byte is neither
    // copied nor blended.
    twoWide.bytes = {0, 0, 0, 9, 200, 100, 40, 9};
    TestImage fourWide(4, 1);
    scaleBilinearBGRA(twoWide.bytes.data(), 2, 1, twoWide.stride, fourWide.bytes.data(), 4, 1,
                      fourWide.stride);
    EXPECT_EQ(fourWide.bytes, (std::vector<uint8_t>{0, 0, 0, 255, 50, 25, 10, 255,
                                                     150, 75, 30, 255, 200, 100, 40, 255}));

    // Halving: each output pixel is the floor of the mean of its column pair, then row pair.
    TestImage square(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::fill_n(square.pixel(x, y), 3, uint8_t(10 * (y * 4 + x) + 1));
    TestImage half(2, 2);
    scaleBilinearBGRA(square.bytes.data(), 4, 4, square.stride, half.bytes.data(), 2, 2,
                      half.stride);
    // Column pairs come first: 1 and 11 give 6, 41 and 51 give 46, and the two rows then give 26.
    const uint8_t expected[4] = {(6 + 46) / 2, (26 + 66) / 2, (86 + 126) / 2, (106 + 146) / 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(half.pixel(i % 2, i / 2)[0], expected[i]) << i;
}

TEST(ScaleBilinearBGRA, EachRowMatchesAFreshResample)
{
    struct Sizes
    {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    };
    // Some cases shrink one axis while growing the other, one keeps its size, and 1x1 leaves a
    // single pixel to serve as both neighbours.
    constexpr Sizes kSizes[] = {
        {7, 5, 3, 9}, {5, 7, 11, 2}, {16, 16, 16, 16}, {33, 3, 17, 6}, {1, 1, 4, 4},
        {40, 30, 13, 29}, {3, 40, 6, 7},
    };
    forEachKernelPath([&] {
        for (const Sizes& s : kSizes) {
            SCOPED_TRACE(testing::Message() << s.srcWidth << "x" << s.srcHeight << " -> "
                                            << s.dstWidth << "x" << s.dstHeight);
            // Source and destination have different padding, so mixing up the strides, or using
            // width * 4 for either, shifts the rows and fails.
            const TestImage src = TestImage::pattern(s.srcWidth, s.srcHeight, 12, uint32_t(s.dstWidth));
            TestImage dst(s.dstWidth, s.dstHeight, 8, 0x77);
            scaleBilinearBGRA(src.bytes.data(), s.srcWidth, s.srcHeight, src.stride,
                              dst.bytes.data(), s.dstWidth, s.dstHeight, dst.stride);
            const TestImage expected = referenceBilinear(src, s.dstWidth, s.dstHeight);
            // ASSERT_EQ returns from the enclosing lambda, so the first differing row also ends
            // the remaining sizes of that pass.
            for (int y = 0; y < s.dstHeight; ++y)
                ASSERT_EQ(dst.row(y), expected.row(y)) << "row " << y;
            // Padding between rows is not written.
            EXPECT_EQ(dst.bytes[size_t(s.dstWidth) * 4], 0x77);
        }
    });
}

TEST(ScaleBilinearBGRA, RejectsEmptySizesAndNullPointers)
{
    const TestImage src = TestImage::pattern(4, 4, 0, 1);
    TestImage dst(4, 4, 0, 0x33);
    // The calls return nothing to check, so a zero source width, a negative destination height and
    // a null source are judged by the destination alone.
    const std::vector<uint8_t> untouched = dst.bytes;
    scaleBilinearBGRA(src.bytes.data(), 0, 4, src.stride, dst.bytes.data(), 4, 4, dst.stride);
    scaleBilinearBGRA(src.bytes.data(), 4, 4, src.stride, dst.bytes.data(), 4, -1, dst.stride);
    scaleBilinearBGRA(nullptr, 4, 4, src.stride, dst.bytes.data(), 4, 4, dst.stride);
    EXPECT_EQ(dst.bytes, untouched);
}

TEST(AccumulateRow, AddsTheWeightedBytes)
{
    const std::vector<size_t>& lengths = kernel_test::rowLengths();
    forEachKernelPath([&] {
        for (size_t i = 0; i < lengths.size(); ++i) {
            const size_t n = lengths[i];
            // Sums that start anywhere in a vector, from either side of 0; two past the end
            // that must stay as they are.
            const size_t offset = i % 8;
            std::vector<int32_t> start(offset + n + 2);
            // The unsigned product wraps and the cast gives either sign; k = 1 becomes -51266611.
            // The shift keeps values within 2^26, so adding 255 * 2^20 still fits in int32_t and
            // the expected sums cannot overflow.
            for (size_t k = 0; k < start.size(); ++k)
                start[k] = int32_t(uint32_t(k) * 2654435761u) >> 5;
            // The weights include a negative one and 1 << 20, which needs more than 16 bits, so a
            // kernel cannot narrow the weight to a 16-bit multiply.
            for (int32_t weight : {0, 1, 85, 256, -300, 1 << 20}) {
                SCOPED_TRACE(testing::Message() << n << " weight " << weight);
                const std::vector<uint8_t> bytes = patternBytes(n, uint32_t(n) + uint32_t(weight));
                kernel_test::GuardedBuffer src =
                    kernel_test::guardedCopy(bytes, kernel_test::sourceMisalignment(i));
                std::vector<int32_t> acc = start;
                std::vector<int32_t> expected = start;
                for (size_t k = 0; k < n; ++k)
                    expected[offset + k] += weight * bytes[k];
                accumulateRow(src.data(), acc.data() + offset, n, weight);
                // Compares the whole vector, so the sums before offset and the two after the end
                // are checked as well.
                EXPECT_EQ(acc, expected);
            }
        }
    });
}

// Box coverage in 256ths of an output pixel, the last weight making the sum exactly 256.
std::vector<AreaTaps> boxTaps(int srcLength, int dstLength)
{
    std::vector<AreaTaps> taps(static_cast<size_t>(dstLength));
    for (int o = 0; o < dstLength; ++o) {
        const double begin = double(o) * srcLength / dstLength;
        const double end = double(o + 1) * srcLength / dstLength;
        AreaTaps& t = taps[size_t(o)];
        t.first = int32_t(begin);
        int sum = 0;
        // The strict comparison leaves out a source pixel that starts where the box ends: for 4 ->
        // 2 the first box takes pixels 0 and 1 only.
        for (int s = t.first; s < end && t.count < AreaTaps::kMaxCount; ++s) {
            const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            t.weights[t.count] = int32_t(covered / (end - begin) * 256.0);
            sum += t.weights[t.count++];
        }
        // Truncated weights can fall short of 256. For 3 -> 2 the first box covers 1 and 0.5
        // pixels, giving 170 and 85, and the last becomes 86. This needs at least one tap, which a
        // positive srcLength ensures.
        t.weights[t.count - 1] += 256 - sum;
    }
    return taps;
}

// The output size comes from the tap lists, one record for each output column and row.
TestImage referenceArea(const TestImage& src, const std::vector<AreaTaps>& columns,
                        const std::vector<AreaTaps>& rows)
{
    TestImage out(int(columns.size()), int(rows.size()));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            referenceAreaPixel(src.bytes.data(), src.stride, columns[size_t(x)], rows[size_t(y)],
                               out.pixel(x, y));
        }
    }
    return out;
}

TEST(DownscaleAreaBGRA, AveragesTheCoveredPixels)
{
    TestImage square(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::fill_n(square.pixel(x, y), 4, uint8_t(10 * (y * 4 + x) + 1));
    // Each box has two taps of 128. The image is square, so one list serves both axes.
    const std::vector<AreaTaps> taps = boxTaps(4, 2);
    TestImage half(2, 2);
    downscaleAreaBGRA(square.bytes.data(), square.stride, half.bytes.data(), half.stride,
                      taps.data(), 2, taps.data(), 2);
    const uint8_t expected[4] = {(1 + 11 + 41 + 51) / 4, (21 + 31 + 61 + 71) / 4,
                                 (81 + 91 + 121 + 131) / 4, (101 + 111 + 141 + 151) / 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(half.pixel(i % 2, i / 2)[0], expected[i]) << i;
        EXPECT_EQ(half.pixel(i % 2, i / 2)[3], 255) << i;
    }
}

TEST(DownscaleAreaBGRA, MatchesTheDirectWeightedSum)
{
    struct Sizes
    {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    };
    // No case grows an axis. 3 -> 2 splits the middle pixel between two boxes, 5 -> 5 gives single
    // taps of 256, and 16 -> 1 puts the whole row in one box.
    constexpr Sizes kSizes[] = {
        {9, 7, 4, 3}, {3, 3, 2, 2}, {48, 20, 17, 16}, {40, 40, 3, 5}, {5, 5, 5, 5}, {16, 1, 1, 1},
    };
    forEachKernelPath([&] {
        for (const Sizes& s : kSizes) {
            SCOPED_TRACE(testing::Message() << s.srcWidth << "x" << s.srcHeight << " -> "
                                            << s.dstWidth << "x" << s.dstHeight);
            const TestImage src = TestImage::pattern(s.srcWidth, s.srcHeight, 4, uint32_t(s.srcWidth));
            const std::vector<AreaTaps> columns = boxTaps(s.srcWidth, s.dstWidth);
            const std::vector<AreaTaps> rows = boxTaps(s.srcHeight, s.dstHeight);
            TestImage dst(s.dstWidth, s.dstHeight, 4);
            downscaleAreaBGRA(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride,
                              columns.data(), s.dstWidth, rows.data(), s.dstHeight);
            const TestImage expected = referenceArea(src, columns, rows);
            for (int y = 0; y < s.dstHeight; ++y)
                EXPECT_EQ(dst.row(y), expected.row(y)) << "row " << y;
        }
    });
}

TEST(DownscaleAreaBGRA, ColumnTapsInAnyOrderStayInsideTheAccumulator)
{
    // Mirrored columns: the last record reaches the fewest source columns.
    const TestImage src = TestImage::pattern(8, 4, 0, 3);
    std::vector<AreaTaps> columns = boxTaps(8, 4);
    // The first columns become 6, 4, 2, 0, so the furthest one read, column 7, belongs to the
    // first record. The accumulator's extent has to come from all the records, not from the last.
    std::reverse(columns.begin(), columns.end());
    const std::vector<AreaTaps> rows = boxTaps(4, 2);
    TestImage dst(4, 2);
    downscaleAreaBGRA(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, columns.data(),
                      4, rows.data(), 2);
    const TestImage expected = referenceArea(src, columns, rows);
    EXPECT_EQ(dst.bytes, expected.bytes);
}

TEST(DownscaleAreaBGRA, MalformedTapsWriteNothing)
{
    const TestImage src = TestImage::pattern(8, 8, 0, 5);
    const std::vector<AreaTaps> good = boxTaps(8, 4);
    struct Fault
    {
        const char* what;
        void (*apply)(AreaTaps&);
    };
    // Each good record holds two weights of 128. Adding 1 makes the sum 257, while the two
    // 0x7FFFFFFF cases would overflow int32 if the check simply added the weights, or the count to
    // first.
    constexpr Fault kFaults[] = {
        {"no taps", [](AreaTaps& t) { t.count = 0; }},
        {"too many taps", [](AreaTaps& t) { t.count = 17; }},
        {"negative first", [](AreaTaps& t) { t.first = -1; }},
        {"negative weight", [](AreaTaps& t) { t.weights[0] = -1; }},
        {"weights above 256", [](AreaTaps& t) { t.weights[0] += 1; }},
        {"huge weight", [](AreaTaps& t) { t.weights[1] = 0x7FFFFFFF; }},
        {"first at the top of int32", [](AreaTaps& t) { t.first = 0x7FFFFFFF; }},
    };
    for (const Fault& fault : kFaults) {
        for (bool inColumns : {true, false}) {
            std::vector<AreaTaps> columns = good;
            std::vector<AreaTaps> rows = good;
            // Record 0 stays good and only record 1 is broken. Since nothing may be written, all
            // taps have to be checked before the first output row is stored.
            fault.apply((inColumns ? columns : rows)[1]);
            TestImage dst(4, 4, 0, 0x44);
            downscaleAreaBGRA(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride,
                              columns.data(), 4, rows.data(), 4);
            EXPECT_EQ(dst.bytes, TestImage(4, 4, 0, 0x44).bytes)
                << fault.what << (inColumns ? " in a column" : " in a row");
        }
    }

    // A column past the source's stride, however well formed.
    std::vector<AreaTaps> columns = good;
    // The taps now name columns 8 and 9, but column 8 starts at byte 32, which is the whole
    // stride. The call takes no source width, so the stride is the only bound on columns.
    columns[3].first = 8;
    TestImage dst(4, 4, 0, 0x44);
    downscaleAreaBGRA(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, columns.data(),
                      4, good.data(), 4);
    EXPECT_EQ(dst.bytes, TestImage(4, 4, 0, 0x44).bytes) << "column beyond the stride";
}

} // namespace
} // namespace Vonari
