#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// The desktop the frame benchmarks work on: large enough that a frame leaves the caches.
constexpr int32_t kFrameWidth = 1584;
constexpr int32_t kFrameHeight = 1184;

// The same bytes for the same seed on every run.
std::vector<uint8_t> noiseBytes(size_t count, uint32_t seed);

} // namespace Vonari
