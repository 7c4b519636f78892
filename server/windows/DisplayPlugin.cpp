#include "windows/DisplayPlugin.h"

#include "base/Log.h"

namespace Vonari {

std::unique_ptr<SysDisplay> createDisplayPlugin()
{
    // This build carries no indirect display driver to host a virtual monitor.
    logOutput("no virtual display on this platform");
    return nullptr;
}

} // namespace Vonari
