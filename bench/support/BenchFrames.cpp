/*
 * Makes noise buffers for the benchmarks, with the seed handed on to fillNoise.
 */
#include "support/BenchFrames.h"

#include "support/SyntheticFrames.h"

namespace Vonari {

std::vector<uint8_t> noiseBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    fillNoise(bytes.data(), count, seed);
    return bytes;
}

} // namespace Vonari
