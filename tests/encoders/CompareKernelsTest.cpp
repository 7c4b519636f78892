/*
 * Tests three byte-row comparisons: exact equality, equality within a tolerance, and marking the
 * blocks of a row that differ. The bodies run through forEachKernelPath(), mostly on pattern bytes
 * of many lengths, with some buffers copied to chosen misalignments. A typical test makes two
 * equal rows, changes one byte and looks for that change in the result. Expected results come from
 * a plain loop for the tolerance comparison and from written-out or computed maps for the block
 * marks.
 */
#include "KernelTestSupport.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Vonari {
namespace {

using kernel_test::destinationMisalignment;
using kernel_test::forEachKernelPath;
using kernel_test::guardedCopy;
using kernel_test::GuardedBuffer;
using kernel_test::kLengths;
using kernel_test::patternBytes;
using kernel_test::sourceMisalignment;

bool referenceWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n,
                     int tolerance)
{
    // The subtraction is done in int, so 0 against 255 differs by 255 rather than wrapping to 1.
    // The tolerance is inclusive, and a length of 0 counts as equal.
    for (size_t i = 0; i < n; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    return true;
}

// Every position near either end of a row, where groups and tails meet, and a spread of the
// positions between.
std::vector<size_t> probedPositions(size_t n)
{
    // Up to 320 bytes every position is probed. Beyond that the middle is sampled every 61 bytes,
    // and since 61 is odd the samples fall at changing offsets within 16-, 32- or 64-byte groups.
    std::vector<size_t> positions;
    for (size_t at = 0; at < n; ++at)
        if (at < 160 || n - at <= 160 || at % 61 == 0)
            positions.push_back(at);
    return positions;
}

TEST(CompareKernels, EqualBytesFindsADifferenceAtAnyPosition)
{
    const std::vector<size_t>& lengths = kernel_test::rowLengths();
    forEachKernelPath([&] {
        for (size_t i = 0; i < lengths.size(); ++i) {
            const size_t n = lengths[i];
            SCOPED_TRACE(n);
            const std::vector<uint8_t> bytes = patternBytes(n, uint32_t(n));
            // The two buffers take their misalignment from different functions of the index, so
            // they need not share an alignment.
            GuardedBuffer a = guardedCopy(bytes, sourceMisalignment(i));
            GuardedBuffer b = guardedCopy(bytes, destinationMisalignment(i));
            EXPECT_TRUE(equalBytes(a.data(), b.data(), n));
            for (size_t at : probedPositions(n)) {
                // The lowest and the highest bit in turn, so that no byte-wide trick hides one.
                const uint8_t flip = at % 2 ? 0x80 : 0x01;
                b.data()[at] ^= flip;
                EXPECT_FALSE(equalBytes(a.data(), b.data(), n)) << "at " << at;
                // A second XOR with the same bit restores the byte, so one pair of buffers serves
                // all positions with a single difference at a time.
                b.data()[at] ^= flip;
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
    // Pairs sit on and just beyond the tolerance, in both directions, up to the full byte range
    // where an 8-bit difference or sum could wrap or saturate.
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
                // A length of 0 has no last byte, and n - 1 would wrap. Clamping can shrink the
                // change: 100 moved by 255 stops at 255, a difference of 155 that a tolerance of
                // 254 allows. The expected result is therefore computed, not taken from the delta.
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
    // Used as the gtest parameter name, so it must be unique and made of letters and digits,
    // without spaces.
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
        // The sum wraps at 256. A case that must stay within its tolerance needs bytes with
        // headroom, as 254 + 2 would become 0, a difference of 254.
        for (size_t at : c.changedBytes)
            b[at] = uint8_t(b[at] + c.delta);
        std::vector<uint8_t> map = c.initialMap;
        markChangedBlocks(a.data(), b.data(), c.length, c.blockSize, map.data(), map.size(),
                          c.tolerance);
        EXPECT_EQ(map, c.expectedMap);
    });
}

// A byte's block is its index divided by the block size: 130 / 64 marks block 2, and 199 / 64
// marks block 3, which holds 8 bytes. Byte 200 also belongs to block 3, so a map of two entries
// drops it. Marks are set but not cleared, and a block size of 0 marks nothing.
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

struct EdgeCase
{
    const char* name;
    size_t length;
    size_t blockSize;
    uint8_t tolerance;
};

// Rows of frames (64-byte blocks are 16 pixels), block sizes that do not divide the vector
// widths, a short last block, and tolerances of at most 127, so that a change one beyond them
// still fits in a byte.
constexpr EdgeCase kEdgeCases[] = {
    {"frame row", 1584 * 4, 64, 0},       {"short last block", 1000, 64, 0},
    {"48-byte blocks", 6000, 48, 0},      {"100-byte blocks", 3333, 100, 0},
    {"one-byte blocks", 70, 1, 0},        {"whole row a block", 555, 555, 0},
    {"tolerance 3", 1000, 64, 3},         {"tolerance 127", 640, 64, 127},
};

// A pair of rows that differ in one byte, the first or the last of each block in turn: only
// that block is marked; a change that the tolerance allows marks nothing.
TEST(CompareKernels, MarkChangedBlocksFindsOneByteAtEveryBlockEdge)
{
    forEachKernelPath([] {
        for (const EdgeCase& c : kEdgeCases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> bytes = patternBytes(c.length, uint32_t(c.blockSize));
            // Rounds up so that a short last block counts: 1000 bytes in blocks of 64 make 16
            // blocks, the last holding 40 bytes.
            const size_t blocks = (c.length + c.blockSize - 1) / c.blockSize;
            GuardedBuffer a = guardedCopy(bytes, 5);
            GuardedBuffer b = guardedCopy(bytes, 11);
            for (size_t s = 0; s < blocks; ++s) {
                const size_t start = s * c.blockSize;
                const size_t last = std::min(start + c.blockSize, c.length) - 1;
                for (size_t at : {start, last}) {
                    // Away from the nearer end of the byte range, so that the change fits.
                    const int direction = bytes[at] < 128 ? 1 : -1;
                    for (int delta : {int(c.tolerance), c.tolerance + 1}) {
                        // A tolerance of 0 makes the first delta 0, which would change nothing.
                        if (delta == 0)
                            continue;
                        b.data()[at] = uint8_t(bytes[at] + direction * delta);
                        // A new map for each change, because marks from an earlier call would stay
                        // set.
                        std::vector<uint8_t> map(blocks, 0);
                        markChangedBlocks(a.data(), b.data(), c.length, c.blockSize, map.data(),
                                          map.size(), c.tolerance);
                        std::vector<uint8_t> expected(blocks, 0);
                        expected[s] = delta > c.tolerance;
                        EXPECT_EQ(map, expected) << "byte " << at << " moved by " << delta;
                        // Restores the byte, so that the next change is again the single
                        // difference between the rows.
                        b.data()[at] = bytes[at];
                    }
                }
            }
        }
    });
}

TEST(CompareKernels, MarkChangedBlocksIgnoresTheSameBufferAndAnEmptyMap)
{
    std::vector<uint8_t> a = patternBytes(128);
    std::vector<uint8_t> map{0, 0};
    markChangedBlocks(a.data(), a.data(), a.size(), 64, map.data(), map.size(), 0);
    EXPECT_EQ(map, (std::vector<uint8_t>{0, 0}));

    std::vector<uint8_t> b(128, 0);
    // The map length passed is 0 although the vector holds two entries, so a mark stored in either
    // of them would be seen.
    markChangedBlocks(a.data(), b.data(), a.size(), 64, map.data(), 0, 0);
    EXPECT_EQ(map, (std::vector<uint8_t>{0, 0}));
}

} // namespace
} // namespace Vonari
