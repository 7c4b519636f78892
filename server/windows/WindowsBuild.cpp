#include "windows/WindowsBuild.h"

#include "base/SystemModule.h"
#include "base/WideString.h"

#include <windows.h>
#include <winternl.h>

namespace Vonari {

namespace {

// ntdll exports it for programs without declaring it; unlike GetVersionExW it reports the
// real build whatever the program's manifest says.
using RtlGetVersionFunction = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);

} // namespace

uint32_t queryWindowsBuild()
{
    const auto getVersion = moduleFunction<RtlGetVersionFunction>(systemModule(W("ntdll.dll")),
                                                                  "RtlGetVersion");
    if (getVersion == nullptr)
        return 0;
    RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return getVersion(&version) == 0 ? version.dwBuildNumber : 0;
}

uint32_t windowsBuild()
{
    static const uint32_t build = queryWindowsBuild();
    return build;
}

} // namespace Vonari
