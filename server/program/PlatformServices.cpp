#include "program/PlatformServices.h"

#include "core/SysCapture.h"
#include "core/SysClip.h"
#include "core/SysDisplay.h"
#include "core/SysInput.h"
#include "program/LocalAddress.h"
#include "windows/CapturePlugin.h"
#include "windows/DisplayPlugin.h"
#include "windows/ProcessHeap.h"
#include "windows/RecordingInjector.h"
#include "windows/TimerResolution.h"
#include "windows/WinClip.h"

namespace Vonari {

ServerPlatform platformServices(const CaptureSettings& capture)
{
    return {
        .createCapture = [capture] { return createCapturePlugin(capture); },
        .createDisplay = createDisplayPlugin,
        .createClip = [] { return std::unique_ptr<SysClip>(std::make_unique<WinClip>()); },
        // Until the platform layer injects into a real desktop, what the clients send is
        // recorded in the desktop's input log.
        .createInput =
            [] { return std::unique_ptr<SysInput>(std::make_unique<RecordingInjector>()); },
        .requestTimerResolution = requestTimerResolution,
        .holdTimerResolution = holdTimerResolution,
        .releaseFreedMemory = releaseFreedHeapMemory,
        .localAddress = localAddress,
    };
}

} // namespace Vonari
