#include "windows/DisplayPlugin.h"

#include <cstdio>

namespace Vonari {

std::unique_ptr<SysDisplay> createDisplayPlugin()
{
    // This build carries no indirect display driver to host a virtual monitor.
    std::puts("no virtual display on this platform");
    std::fflush(stdout);
    return nullptr;
}

} // namespace Vonari
