#pragma once

// What the machine's Direct3D keeps for tests to read (<sim/Direct3D.h>).

namespace compat {

// A call that returns nothing was refused: it did nothing.
void recordDirect3DRefusal(const char* call, const char* reason);
void countDeviceCreated();

} // namespace compat
