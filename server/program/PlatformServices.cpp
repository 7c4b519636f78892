/*
 * Binds the server's platform interface to its Windows implementations: three plain functions and
 * an address lookup are stored directly, while capture, display, clipboard and input are factories
 * that build an object only when called.
 */
#include "program/PlatformServices.h"

#include "core/SharedCaptureTarget.h"
#include "core/SysCapture.h"
#include "core/SysClip.h"
#include "core/SysDisplay.h"
#include "core/SysInput.h"
#include "program/LocalAddress.h"
#include "windows/CapturePlugin.h"
#include "windows/DisplayPlugin.h"
#include "windows/ProcessHeap.h"
#include "windows/TimerResolution.h"
#include "windows/WinClip.h"
#include "windows/WinInput.h"

namespace Vonari {

ServerPlatform platformServices(Clock& clock, const CaptureSettings& capture, bool stickyKeys)
{
    // The factories hold clock by reference, so it must outlive this structure and whatever they
    // create with it. The capture settings and stickyKeys are copied, so later changes to them
    // have no effect.
    return {
        .createCapture =
            [capture, &clock](const SharedCaptureTarget& target) {
                return createCapturePlugin(capture, target, clock);
            },
        .createDisplay = [&clock] { return createDisplayPlugin(clock); },
        .createClip =
            [&clock] { return std::unique_ptr<SysClip>(std::make_unique<WinClip>(clock)); },
        .createInput =
            [stickyKeys, &clock] {
                return std::unique_ptr<SysInput>(std::make_unique<WinInput>(stickyKeys, clock));
            },
        .requestTimerResolution = requestTimerResolution,
        .holdTimerResolution = holdTimerResolution,
        .releaseFreedMemory = releaseFreedHeapMemory,
        .localAddress = localAddress,
    };
}

} // namespace Vonari
