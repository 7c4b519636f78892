/*
 * Answers the three driver commands where they cannot run: each reports its option name as
 * unavailable and returns false, so the caller sees failure.
 */
#include "windows/VirtualDisplayInstaller.h"

#include "host/CommandUnavailable.h"

namespace Vonari {

bool installVirtualDisplayDriver(const WideString&)
{
    reportCommandUnavailable("--install-driver");
    return false;
}

bool repairVirtualDisplay()
{
    reportCommandUnavailable("--repair-driver");
    return false;
}

bool uninstallVirtualDisplayDriver(const WideString&)
{
    reportCommandUnavailable("--uninstall-driver");
    return false;
}

} // namespace Vonari
