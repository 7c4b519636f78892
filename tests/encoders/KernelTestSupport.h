#pragma once

#include "encoders/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// An output buffer with guard bytes behind the part a kernel may write, to catch tails that
// run over.
class GuardedBuffer
{
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    explicit GuardedBuffer(size_t size, uint8_t fill = 0x5A)
        : m_size(size), m_bytes(size, fill)
    {
        m_bytes.resize(size + kGuard, kGuardByte);
    }

    uint8_t* data() { return m_bytes.data(); }
    std::vector<uint8_t> contents() const
    {
        return {m_bytes.begin(), m_bytes.begin() + ptrdiff_t(m_size)};
    }
    bool guardIntact() const
    {
        for (size_t i = m_size; i < m_bytes.size(); ++i)
            if (m_bytes[i] != kGuardByte)
                return false;
        return true;
    }

private:
    size_t m_size;
    std::vector<uint8_t> m_bytes;
};

// Runs a kernel that turns inBytes-byte units into outBytes-byte units over pattern rows of
// every test length, on every path, and compares it with reference applied unit by unit.
template <typename Kernel, typename Reference>
void expectMatchesPerUnit(size_t inBytes, size_t outBytes, Kernel kernel, Reference reference)
{
    forEachKernelPath([&] {
        for (size_t n : kLengths) {
            SCOPED_TRACE(testing::Message() << "length " << n);
            const std::vector<uint8_t> src = patternBytes(n * inBytes, uint32_t(n + 7));
            GuardedBuffer out(n * outBytes);
            kernel(src.data(), out.data(), n);
            std::vector<uint8_t> expected(n * outBytes);
            for (size_t i = 0; i < n; ++i)
                reference(&src[i * inBytes], &expected[i * outBytes]);
            EXPECT_EQ(out.contents(), expected);
            EXPECT_TRUE(out.guardIntact());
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
