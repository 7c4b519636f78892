#pragma once

namespace Vonari {

// The next non-throwing allocation on this thread returns null. A test program that uses this
// gets a replacement of the global non-throwing operator new.
void failNextNothrowAllocation();

} // namespace Vonari
