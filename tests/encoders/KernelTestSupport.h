#pragma once

#include "encoders/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace Vonari::kernel_test {

// Lengths that cover empty input, a lone element, both sides of the 16- and 32-element groups,
// odd tails after whole groups, and rows long enough for table-driven bodies.
inline constexpr std::array<size_t, 12> kLengths{0, 1, 3, 15, 16, 17, 31, 32, 33, 67, 100, 259};

// Runs check once per kernel path the processor offers, then restores the best path.
template <typename Check>
void forEachKernelPath(Check check)
{
    const KernelPath best = bestKernelPath();
    for (int p = 0; p <= int(best); ++p) {
        const KernelPath path = forceKernelPath(KernelPath(p));
        SCOPED_TRACE(kernelPathName(path));
        check();
    }
    forceKernelPath(best);
}

// Deterministic bytes that include 0, 255 and their neighbours, so that clamping, rounding
// and carries are all exercised.
inline std::vector<uint8_t> patternBytes(size_t n, uint32_t seed = 1)
{
    static constexpr uint8_t kEdges[] = {0, 255, 1, 254, 127, 128};
    std::vector<uint8_t> bytes(n);
    uint32_t state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = (i % 7 == 3) ? kEdges[(state >> 8) % 6] : uint8_t(state >> 24);
    }
    return bytes;
}

// Row lengths for the kernels' sweeps: every length up to 40 (each tail after none, one and two
// groups of up to 16 pixels), then one long row for each remainder modulo 32, up to a few
// thousand, drawn with a fixed seed.
inline const std::vector<size_t>& rowLengths()
{
    static const std::vector<size_t> lengths = [] {
        std::vector<size_t> all;
        for (size_t n = 0; n <= 40; ++n)
            all.push_back(n);
        std::mt19937 random(20260814);
        for (size_t remainder = 0; remainder < 32; ++remainder)
            all.push_back(32 * (2 + random() % 109) + remainder);
        return all;
    }();
    return lengths;
}

// A buffer whose data starts the given number of bytes past a 16-byte boundary, with guard
// bytes before and after the part a kernel may write, to catch heads and tails that run over.
class GuardedBuffer
{
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    explicit GuardedBuffer(size_t size, uint8_t fill = 0x5A, size_t misalignment = 0)
        : m_size(size), m_bytes(kGuard + 16 + size + kGuard, fill)
    {
        const auto address = reinterpret_cast<uintptr_t>(m_bytes.data() + kGuard);
        m_start = kGuard + (misalignment - address) % 16;
        const auto first = m_bytes.begin() + ptrdiff_t(m_start);
        std::fill(m_bytes.begin(), first, kGuardByte);
        std::fill(first + ptrdiff_t(m_size), m_bytes.end(), kGuardByte);
    }

    uint8_t* data() { return m_bytes.data() + m_start; }
    std::vector<uint8_t> contents() const
    {
        const auto first = m_bytes.begin() + ptrdiff_t(m_start);
        return {first, first + ptrdiff_t(m_size)};
    }
    bool guardIntact() const
    {
        for (size_t i = 0; i < m_bytes.size(); ++i)
            if ((i < m_start || i >= m_start + m_size) && m_bytes[i] != kGuardByte)
                return false;
        return true;
    }

private:
    size_t m_size;
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
};

// A guarded buffer holding bytes from the given number of bytes past a 16-byte boundary.
inline GuardedBuffer guardedCopy(const std::vector<uint8_t>& bytes, size_t misalignment)
{
    GuardedBuffer buffer(bytes.size(), 0, misalignment);
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    return buffer;
}

// The misalignments of source and destination for the i-th row of a sweep: each of the 16
// offsets of both, in changing pairs.
inline size_t sourceMisalignment(size_t i)
{
    return i % 16;
}
inline size_t destinationMisalignment(size_t i)
{
    return (i * 7 + 3) % 16;
}

// Runs a kernel that turns inBytes-byte units into outBytes-byte units over pattern rows of
// every sweep length, from and to unaligned guarded buffers, on every path, and compares it
// with reference applied unit by unit.
template <typename Kernel, typename Reference>
void expectMatchesPerUnit(size_t inBytes, size_t outBytes, Kernel kernel, Reference reference)
{
    forEachKernelPath([&] {
        const std::vector<size_t>& lengths = rowLengths();
        for (size_t i = 0; i < lengths.size(); ++i) {
            const size_t n = lengths[i];
            SCOPED_TRACE(testing::Message() << "length " << n << ", source +" << sourceMisalignment(i)
                                            << ", destination +" << destinationMisalignment(i));
            const std::vector<uint8_t> pattern = patternBytes(n * inBytes, uint32_t(n + 7));
            GuardedBuffer src = guardedCopy(pattern, sourceMisalignment(i));
            GuardedBuffer out(n * outBytes, 0x5A, destinationMisalignment(i));
            kernel(src.data(), out.data(), n);
            std::vector<uint8_t> expected(n * outBytes);
            for (size_t u = 0; u < n; ++u)
                reference(&pattern[u * inBytes], &expected[u * outBytes]);
            EXPECT_EQ(out.contents(), expected);
            EXPECT_TRUE(out.guardIntact());
            EXPECT_EQ(src.contents(), pattern);
        }
    });
}

// The same for a kernel that works in place on units of the given size.
template <typename Kernel, typename Reference>
void expectInPlaceMatchesPerUnit(size_t unitBytes, Kernel kernel, Reference reference)
{
    expectMatchesPerUnit(
        unitBytes, unitBytes,
        [&](const uint8_t* src, uint8_t* dst, size_t n) {
            std::copy_n(src, n * unitBytes, dst);
            kernel(dst, n);
        },
        [&](const uint8_t* src, uint8_t* dst) {
            std::copy_n(src, unitBytes, dst);
            reference(dst);
        });
}

} // namespace Vonari::kernel_test
