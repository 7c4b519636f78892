#include "program/CrashHandler.h"

// This build writes no crash report and leaves the DPI awareness to the system.

namespace Vonari {

long crashFilter(_EXCEPTION_POINTERS*)
{
    return 1;
}

void installCrashFilter() {}

void enableDpiAwareness() {}

} // namespace Vonari
