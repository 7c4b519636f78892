#include "program/PlatformServices.h"

#include "core/SysCapture.h"
#include "core/SysClip.h"
#include "core/SysDisplay.h"
#include "program/LocalAddress.h"
#include "windows/CapturePlugin.h"
#include "windows/DisplayPlugin.h"
#include "windows/ProcessHeap.h"
#include "windows/TimerResolution.h"
#include "windows/WinClip.h"

namespace Vonari {

ServerPlatform platformServices()
{
    return {
        .createCapture = createCapturePlugin,
        .createDisplay = createDisplayPlugin,
        .createClip = [] { return std::unique_ptr<SysClip>(std::make_unique<WinClip>()); },
        .requestTimerResolution = requestTimerResolution,
        .holdTimerResolution = holdTimerResolution,
        .releaseFreedMemory = releaseFreedHeapMemory,
        .localAddress = localAddress,
    };
}

} // namespace Vonari
