#include "windows/VirtualDisplaySupport.h"

#include "base/SystemModule.h"
#include "base/WideString.h"
#include "windows/IddInterface.h"
#include "windows/WindowsBuild.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <wow64apiset.h>

#include <algorithm>
#include <cstdint>

namespace Vonari {

namespace {

constexpr uint32_t kFirstWindows10Build = 10240;
// The driver is built for x64 alone.
constexpr USHORT kMachinesWithoutDriver[] = {IMAGE_FILE_MACHINE_ARM64, IMAGE_FILE_MACHINE_ARM};

// Looked up at run time, as Windows before 10 has no such export.
bool onMachineWithoutDriver()
{
    const auto isWow64Process2 = moduleFunction<decltype(&IsWow64Process2)>(
        systemModule(W("kernel32.dll")), "IsWow64Process2");
    USHORT processMachine = 0;
    USHORT nativeMachine = 0;
    return isWow64Process2 != nullptr
           && isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)
           && std::ranges::find(kMachinesWithoutDriver, nativeMachine)
                  != std::end(kMachinesWithoutDriver);
}

// Whether the driver's device node has a problem; false also when that cannot be told.
bool driverHasProblem(const WideString& interfacePath)
{
    DEVINST node = 0;
    ULONG status = 0;
    ULONG problem = 0;
    return findIddDevNode(interfacePath, node)
           && CM_Get_DevNode_Status(&status, &problem, node, 0) == CR_SUCCESS
           && (status & DN_HAS_PROBLEM) != 0;
}

} // namespace

int virtualDisplaySupport()
{
    if (onMachineWithoutDriver())
        return kVirtualDisplayArmMachine;
    if (windowsBuild() < kFirstWindows10Build)
        return kVirtualDisplayOldWindows;
    WideString path;
    switch (iddInterfaceList(path)) {
    case kIddInterfaceNone:
        return kVirtualDisplayNotInstalled;
    case kIddInterfaceFound:
        return driverHasProblem(path) ? kVirtualDisplayDriverProblem : kVirtualDisplayUsable;
    default:
        return kVirtualDisplayUsable;
    }
}

} // namespace Vonari
