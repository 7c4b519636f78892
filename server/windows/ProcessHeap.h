#pragma once

namespace Vonari {

// Gives the memory the process has freed back to the system. Freed blocks otherwise stay
// with the heap, and after many clients have come and gone that is hundreds of megabytes.
void releaseFreedHeapMemory();

} // namespace Vonari
