#include "program/TerminateHandler.h"

#include "program/CrashHandler.h"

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
