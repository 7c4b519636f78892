#pragma once

// The machine's HLSL compiler (<d3dcompiler.h>, <sim/Compute.h>): its bytecode names what it
// was compiled for, which is all a compute shader of the machine needs.

#include <basetsd.h>

namespace compat {

// Whether the bytes are compute-shader bytecode the machine's D3DCompile made.
bool isComputeBytecode(const void* bytecode, SIZE_T length);
void resetShaderCompiler();

} // namespace compat
