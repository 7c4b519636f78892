#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::forEachKernelPath;
using kernel_test::kLengths;
using kernel_test::patternBytes;

bool referenceWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n,
                     int tolerance)
{
    for (size_t i = 0; i < n; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    return true;
}

TEST(CompareKernels, EqualBytesFindsADifferenceAtAnyPosition)
{
    forEachKernelPath([] {
        for (size_t n : kLengths) {
            const std::vector<uint8_t> a = patternBytes(n);
            EXPECT_TRUE(equalBytes(a.data(), patternBytes(n).data(), n)) << n;
            for (size_t at = 0; at < n; ++at) {
                std::vector<uint8_t> b = a;
                b[at] ^= 0x80;
                EXPECT_FALSE(equalBytes(a.data(), b.data(), n)) << n << " at " << at;
            }
        }
    });
}

TEST(CompareKernels, EqualWithinAgreesWithTheReference)
{
    struct Case
    {
        int delta;
        uint8_t tolerance;
    };
    static constexpr Case kCases[] = {
        {1, 0}, {1, 1}, {2, 1}, {-2, 1}, {-3, 3}, {4, 3}, {255, 254}, {255, 255}, {-255, 255},
    };
    forEachKernelPath([] {
        for (size_t n : kLengths) {
            const std::vector<uint8_t> a = patternBytes(n, 3);
            EXPECT_TRUE(equalWithin(a.data(), a.data(), n, 0));
            for (const Case& c : kCases) {
                // The last byte moves by the delta as far as it can, so a tail carries it.
                std::vector<uint8_t> b = a;
                if (n > 0)
                    b[n - 1] = uint8_t(std::clamp(int(a[n - 1]) + c.delta, 0, 255));
                EXPECT_EQ(equalWithin(a.data(), b.data(), n, c.tolerance),
                          referenceWithin(a, b, n, c.tolerance))
                    << n << " delta " << c.delta << " tolerance " << int(c.tolerance);
            }
        }
    });
}

struct MarkCase
{
    const char* name;
    size_t length;
    size_t blockSize;
    size_t mapLength;
    std::vector<size_t> changedBytes;
    uint8_t tolerance;
    int delta;
    std::vector<uint8_t> initialMap;
    std::vector<uint8_t> expectedMap;
};

class MarkChangedBlocks : public testing::TestWithParam<MarkCase>
{};

TEST_P(MarkChangedBlocks, MarksExactlyTheDifferingBlocks)
{
    const MarkCase& c = GetParam();
    forEachKernelPath([&] {
        const std::vector<uint8_t> a = patternBytes(c.length, 5);
        std::vector<uint8_t> b = a;
        for (size_t at : c.changedBytes)
            b[at] = uint8_t(b[at] + c.delta);
        std::vector<uint8_t> map = c.initialMap;
        markChangedBlocks(a.data(), b.data(), c.length, c.blockSize, map.data(), map.size(),
                          c.tolerance);
        EXPECT_EQ(map, c.expectedMap);
    });
}

INSTANTIATE_TEST_SUITE_P(
    CompareKernels, MarkChangedBlocks,
    testing::Values(
        MarkCase{"identical", 256, 64, 4, {}, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        MarkCase{"oneByte", 256, 64, 4, {130}, 0, 1, {0, 0, 0, 0}, {0, 0, 1, 0}},
        MarkCase{"blockEdges", 256, 64, 4, {63, 64}, 0, 1, {0, 0, 0, 0}, {1, 1, 0, 0}},
        MarkCase{"shortLastBlock", 200, 64, 4, {199}, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 1}},
        MarkCase{"mapShorterThanData", 256, 64, 2, {10, 200}, 0, 1, {0, 0}, {1, 0}},
        MarkCase{"mapLongerThanData", 100, 64, 4, {99}, 0, 1, {0, 0, 0, 0}, {0, 1, 0, 0}},
        MarkCase{"setMarksStay", 256, 64, 4, {5}, 0, 1, {0, 0, 0, 1}, {1, 0, 0, 1}},
        MarkCase{"withinTolerance", 256, 64, 4, {5, 70}, 2, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
        MarkCase{"beyondTolerance", 256, 64, 4, {5, 70}, 2, 3, {0, 0, 0, 0}, {1, 1, 0, 0}},
        MarkCase{"zeroBlockSize", 256, 0, 4, {5}, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

TEST(CompareKernels, MarkChangedBlocksIgnoresTheSameBufferAndAnEmptyMap)
{
    std::vector<uint8_t> a = patternBytes(128);
    std::vector<uint8_t> map{0, 0};
    markChangedBlocks(a.data(), a.data(), a.size(), 64, map.data(), map.size(), 0);
    EXPECT_EQ(map, (std::vector<uint8_t>{0, 0}));

    std::vector<uint8_t> b(128, 0);
    markChangedBlocks(a.data(), b.data(), a.size(), 64, map.data(), 0, 0);
    EXPECT_EQ(map, (std::vector<uint8_t>{0, 0}));
}

} // namespace
} // namespace Vonari
