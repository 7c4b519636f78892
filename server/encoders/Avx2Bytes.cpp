#include "encoders/Avx2Lanes.h"

namespace Vonari::avx2 {

namespace {

// Rewrites each of the given number of whole vectors of bytes by change, a functor whose call
// carries the AVX2 target.
template <typename Change>
[[gnu::target("avx2")]] void changeVectors(uint8_t* bytes, size_t vectors, const Change& change)
{
    for (size_t v = 0; v < vectors; ++v, bytes += kVectorBytes)
        store(bytes, change(load(bytes)));
}

struct Halve
{
    [[gnu::target("avx2")]] __m256i operator()(__m256i bytes) const
    {
        // The 16-bit shift lets each high byte's lowest bit into its neighbour's top; the mask
        // drops it.
        return _mm256_and_si256(_mm256_srli_epi16(bytes, 1), _mm256_set1_epi8(0x7F));
    }
};

struct Scale
{
    __m256i factor; // f in every 16-bit lane

    [[gnu::target("avx2")]] __m256i operator()(__m256i bytes) const
    {
        // Each byte b widened to b << 8, so the high half of the product with f is (b x f) >> 8,
        // which fits a byte because f is below 256.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, bytes), factor);
        const __m256i high = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, bytes), factor);
        return _mm256_packus_epi16(low, high);
    }
};

struct Mask
{
    __m256i mask;

    [[gnu::target("avx2")]] __m256i operator()(__m256i bytes) const
    {
        return _mm256_and_si256(bytes, mask);
    }
};

[[gnu::target("avx2")]] void halveVectors(uint8_t* bytes, size_t vectors)
{
    changeVectors(bytes, vectors, Halve{});
}

[[gnu::target("avx2")]] void scaleVectors(uint8_t* bytes, size_t vectors, uint16_t f)
{
    changeVectors(bytes, vectors, Scale{_mm256_set1_epi16(short(f))});
}

[[gnu::target("avx2")]] void maskVectors(uint8_t* bytes, size_t vectors, uint8_t mask)
{
    changeVectors(bytes, vectors, Mask{_mm256_set1_epi8(char(mask))});
}

// Thirty-two source bytes a group, four vectors of eight accumulators.
[[gnu::target("avx2")]] void accumulateGroups(const uint8_t* src, int32_t* acc, size_t groups,
                                              int32_t weight)
{
    const __m256i w = _mm256_set1_epi32(weight);
    for (size_t g = 0; g < groups; ++g, src += kVectorBytes, acc += kVectorBytes) {
        for (int i = 0; i < 4; ++i) {
            const __m256i bytes = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8 * i)));
            auto* sums = reinterpret_cast<__m256i*>(acc + 8 * i);
            _mm256_storeu_si256(sums, _mm256_add_epi32(_mm256_loadu_si256(sums),
                                                       _mm256_mullo_epi32(bytes, w)));
        }
    }
}

// Whether any byte of the given number of whole vectors differs; one test for all of them.
[[gnu::target("avx2")]] inline bool differ(const uint8_t* a, const uint8_t* b, size_t vectors)
{
    __m256i difference = _mm256_setzero_si256();
    for (size_t v = 0; v < vectors; ++v)
        difference = _mm256_or_si256(difference, _mm256_xor_si256(load(a + v * kVectorBytes),
                                                                   load(b + v * kVectorBytes)));
    return !_mm256_testz_si256(difference, difference);
}

} // namespace

void halveBytes(uint8_t* bytes, size_t n)
{
    inPlaceGroups<kVectorBytes, 1, halveVectors, scalar::halveBytes>(bytes, n);
}

void scaleBytes(uint8_t* bytes, size_t n, uint16_t f)
{
    inPlaceGroups<kVectorBytes, 1, scaleVectors, scalar::scaleBytes>(bytes, n, f);
}

void maskBytes(uint8_t* bytes, size_t n, uint8_t mask)
{
    inPlaceGroups<kVectorBytes, 1, maskVectors, scalar::maskBytes>(bytes, n, mask);
}

void accumulateRow(const uint8_t* src, int32_t* acc, size_t n, int32_t weight)
{
    inGroups<kVectorBytes, 1, 1, accumulateGroups, scalar::accumulateRow>(src, acc, n, weight);
}

[[gnu::target("avx2")]] bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    // Four vectors a test while they last, so that long runs cost little more than their
    // loads; then single vectors, so that short blocks still take the vector path.
    constexpr size_t kRun = 4 * kVectorBytes;
    size_t done = 0;
    for (; n - done >= kRun; done += kRun)
        if (differ(a + done, b + done, 4))
            return false;
    for (; n - done >= kVectorBytes; done += kVectorBytes)
        if (differ(a + done, b + done, 1))
            return false;
    return scalar::equalBytes(a + done, b + done, n - done);
}

} // namespace Vonari::avx2
