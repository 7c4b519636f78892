#pragma once

#include "encoders/KernelBodies.h"
#include "encoders/KernelLanes.h"

#include <tmmintrin.h>

// Helpers of the SSSE3 kernel bodies (encoders/Ssse3*.cpp), and only of them. A helper that
// uses an SSSE3 instruction carries the target attribute itself, so that nothing compiled for
// SSSE3 is ever reached from code built for the SSE2 baseline.
namespace Vonari::ssse3 {

using lanes::inGroups;
using lanes::load;
using lanes::store;

} // namespace Vonari::ssse3
