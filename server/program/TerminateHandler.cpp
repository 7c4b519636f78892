#include "program/TerminateHandler.h"

#include "base/Log.h"
#include "program/CrashHandler.h"

#include <cstdlib>

namespace Vonari {

void onTerminate()
{
    // Without waiting: the failure may have come while a line was going out.
    logLineWithoutWaiting(LogStream::error, "[crash] std::terminate() called");
    crashFilter(nullptr);
    std::abort();
}

} // namespace Vonari
