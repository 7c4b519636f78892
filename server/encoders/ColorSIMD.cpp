/*
 * Defines the public entry points of the row kernels by expanding the kernel list, each asserting
 * its precondition, if it has one, and passing its arguments to the body in effect. The two
 * functions after them build on those bodies: one picks a grey kernel by the format's maximum, the
 * other compares two buffers block by block.
 */
#include "encoders/ColorSIMD.h"

#include "encoders/ChannelFields.h"
#include "encoders/KernelBodies.h"

#include <algorithm>
#include <cassert>

namespace Vonari {

namespace {

// 8-bit grey maxima that one plain shift of B + 2G + R serves.
struct GreyShiftCase
{
    uint8_t maximum;
    int shift;
};
// B + 2G + R is at most 4 x 255 = 1020, and each shift brings that to its maximum: 1020 >> 4 = 63,
// 1020 >> 6 = 15, 1020 >> 8 = 3.
constexpr GreyShiftCase kGreyShiftCases[] = {{63, 4}, {31, 5}, {15, 6}, {7, 7}, {3, 8}};

} // namespace

// Each public kernel's entry point: its precondition, then the body of the path in effect.
#define VONARI_KERNEL(name, Ret, params, args, ...)                                            \
    Ret name params                                                                            \
    {                                                                                          \
        __VA_OPT__(assert(__VA_ARGS__);)                                                       \
        return kKernelBodies<&scalar::name> args;                                              \
    }
#include "encoders/PixelKernels.def"

void grey8(const uint8_t* src, uint8_t* dst, size_t n, uint8_t maximum)
{
    if (maximum == 255) {
        lumaBGRX(src, dst, n);
        return;
    }
    const auto* shiftCase = std::find_if(std::begin(kGreyShiftCases), std::end(kGreyShiftCases),
                                         [maximum](const GreyShiftCase& c) {
                                             return c.maximum == maximum;
                                         });
    // A maximum without an entry, such as 100, cannot use these shifts and goes to the scaling
    // kernel.
    if (shiftCase != std::end(kGreyShiftCases))
        greyShift(src, dst, n, shiftCase->shift);
    else
        kKernelBodies<&scalar::grey8Scaled>(src, dst, n, maximum);
}

void markChangedBlocks(const uint8_t* a, const uint8_t* b, size_t length, size_t blockSize,
                       uint8_t* map, size_t mapLength, uint8_t tolerance)
{
    if (blockSize == 0 || mapLength == 0 || a == b || !a || !b || !map)
        return;
    // One body for the whole call: the blocks are short, so the choice is made once.
    const auto same = [equal = kKernelBodies<&scalar::equalBytes>.pick(),
                       within = kKernelBodies<&scalar::equalWithin>.pick(),
                       tolerance](const uint8_t* x, const uint8_t* y, size_t n) {
        return tolerance == 0 ? equal(x, y, n) : within(x, y, n, tolerance);
    };
    // Compares everything first, so an unchanged range costs one pass and leaves the map alone.
    if (same(a, b, length))
        return;
    // Rounds up without a sum that could overflow: 100 bytes in blocks of 32 give 3 + 1 = 4, the
    // last of 4 bytes.
    const size_t blockCount = length / blockSize + (length % blockSize != 0);
    const size_t markable = std::min(blockCount, mapLength);
    for (size_t s = 0; s < markable; ++s) {
        if (map[s])
            continue;
        // s is below blockCount, so start is below length and the subtraction cannot wrap.
        const size_t start = s * blockSize;
        if (!same(a + start, b + start, std::min(blockSize, length - start)))
            map[s] = 1;
    }
}

} // namespace Vonari
