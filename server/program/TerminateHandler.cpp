#include "program/TerminateHandler.h"

#include "base/Log.h"
#include "program/CrashHandler.h"

#include <cstdlib>

namespace Vonari {

void onTerminate()
{
    logError("[crash] std::terminate() called");
    crashFilter(nullptr);
    std::abort();
}

} // namespace Vonari
