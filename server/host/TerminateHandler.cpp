/*
 * Flushes its message before calling crashFilter, so the line is already out, then aborts.
 */
#include "host/TerminateHandler.h"

#include "host/CrashHandler.h"

#include <cstdio>
#include <cstdlib>

namespace Vonari {

void onTerminate()
{
    std::fputs("[crash] std::terminate() called\n", stderr);
    std::fflush(stderr);
    crashFilter(nullptr);
    std::abort();
}

} // namespace Vonari
