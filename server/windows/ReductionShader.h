#pragma once

#include <string_view>

namespace Vonari {

// The GPU reducer's HLSL compute shader (GpuReducer.hlsl), carried in the program as text at
// build time.
std::string_view reductionShaderSource();

} // namespace Vonari
