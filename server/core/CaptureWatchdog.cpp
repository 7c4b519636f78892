/*
 * Builds capture plug-ins, hands them to the frame pump, and replaces them when the target changes
 * or the pump has none. Each build goes through installCapture, which has the plug-in created,
 * sized and started before the pump gets it. A restart that fails leaves the pump without a
 * plug-in, which is the state the timer's tick looks for, so retries come only between
 * startWatching and stopWatching. Restarts and ticks can announce a size to the clients;
 * startCapture only installs.
 */
#include "core/CaptureWatchdog.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "core/AskCapture.h"
#include "core/CaptureTargetDescription.h"
#include "core/ForcedOutputSize.h"
#include "core/FramePump.h"
#include "core/SharedCaptureTarget.h"
#include "core/SysCapture.h"

#include <chrono>
#include <optional>

namespace Vonari {

namespace {

// Once either target is primary, index and device are ignored: primary with index 0 matches
// primary with index 3, which the defaulted operator== would tell apart.
bool sameTarget(const CaptureTarget& a, const CaptureTarget& b)
{
    if (a.primary || b.primary)
        return a.primary == b.primary;
    return a.index == b.index && a.device == b.device;
}

} // namespace

// Members initialise in declaration order and the timer is created through the member clock, so
// clock must stay declared before restartTimer. The timer is created here but not started.
CaptureWatchdog::CaptureWatchdog(FramePump& framePump, CaptureFactory captureFactory,
                                 SharedCaptureTarget& captureTarget,
                                 const ForcedOutputSize& forcedOutputSize,
                                 std::function<void(int32_t, int32_t)> announceSize,
                                 Clock& watchdogClock)
    : pump(framePump),
      createCapture(std::move(captureFactory)),
      target(captureTarget),
      outputSize(forcedOutputSize),
      resized(std::move(announceSize)),
      clock(watchdogClock),
      restartTimer(clock.createTimer(nullptr, Timer::Shots::Repeat, [this] { onCheckRestart(); }))
{
}

bool CaptureWatchdog::startCapture()
{
    CaptureSize size;
    return installCapture("cannot init capture!", size);
}

void CaptureWatchdog::startWatching()
{
    restartTimer->start(kRestartInterval);
}

void CaptureWatchdog::stopWatching()
{
    restartTimer->stop();
}

void CaptureWatchdog::checkCaptureSize()
{
    using Changed = std::optional<CaptureSize>;
    const Changed changed = askCapture(pump, Changed{}, [this](SysCapture& plugin) -> Changed {
        const bool sizeChanged = plugin.takeSizeChange();
        // Asked with a forced output size too: a plug-in adopts a moved or resized display, or
        // follows a new capture target, only when asked.
        const bool displayChanged = !sizeChanged && plugin.displayChanged();
        // A forced output size does not change with the desktop's.
        const CaptureSize forced = outputSize.current();
        // Both sides must be positive to count as forced, so 1280 x 0 still lets the plug-in's own
        // size be announced.
        if ((forced.width > 0 && forced.height > 0) || (!sizeChanged && !displayChanged))
            return std::nullopt;
        return plugin.size();
    });
    // Announced after askCapture has returned, so resized does not run inside the callback that
    // holds the plug-in.
    if (changed)
        resized(changed->width, changed->height);
}

// The forced size is set before start, so the plug-in already has it when it starts. An empty
// factory, a factory that returns none and a failed start all come back as null.
std::unique_ptr<SysCapture> CaptureWatchdog::buildCapture()
{
    std::unique_ptr<SysCapture> plugin = createCapture ? createCapture(target) : nullptr;
    if (plugin)
        plugin->forceOutputSize(outputSize.current());
    if (plugin && !plugin->start())
        plugin.reset();
    return plugin;
}

bool CaptureWatchdog::installCapture(const char* failure, CaptureSize& size)
{
    std::unique_ptr<SysCapture> plugin = buildCapture();
    if (!plugin) {
        logError("%s", failure);
        return false;
    }
    // Read before the move below, which leaves plugin null. On failure size is not written.
    size = plugin->size();
    pump.setCapture(std::move(plugin));
    return true;
}

void CaptureWatchdog::switchCapture(const CaptureTarget& wanted)
{
    const CaptureTarget current = target.current();
    if (sameTarget(current, wanted))
        return;
    logOutput("[Server] capture switch: %s -> %s", describeCaptureTarget(current).c_str(),
              describeCaptureTarget(wanted).c_str());
    // The factory is given target, so it must hold the new value before the rebuild. If the pump
    // has no plug-in, restartCapture returns at once and the next tick builds for the new target.
    target.set(wanted);
    restartCapture();
}

void CaptureWatchdog::restartCapture()
{
    if (!pump.hasPlugin())
        return;
    logOutput("restarting capture for display switch...");
    // A swap under way counts as 0 x 0.
    const CaptureSize old =
        askCapture(pump, CaptureSize{}, [](const SysCapture& plugin) { return plugin.size(); });
    // The old plug-in is let go before the pause and before its successor is built, so its size
    // has to be read above.
    pump.setCapture(nullptr);
    clock.pause(kRestartPause);

    CaptureSize size;
    if (!installCapture("failed to restart capture - will retry on the next tick", size))
        return;
    // A rebuild that goes from 1920 x 1080 to 1920 x 1080 announces nothing.
    if (size != old)
        resized(size.width, size.height);
    logOutput("capture restarted for %s", describeCaptureTarget(target.current()).c_str());
}

void CaptureWatchdog::onCheckRestart()
{
    if (pump.hasPlugin())
        return;
    logBlankLine();
    logOutput("capture plugin is missing - trying to build one");
    logOutput("creating capture plugin");
    CaptureSize size;
    if (!installCapture("cannot create capture plugin - will try again", size))
        return;
    logOutput("restarted!");
    // The missing plugin counts as 0 x 0.
    logOutput("resolution changed during restart: 0x0 -> %dx%d", int(size.width), int(size.height));
    // There is no earlier size to compare with, so the clients are told even if it equals the one
    // they last heard.
    resized(size.width, size.height);
    logBlankLine();
}

} // namespace Vonari
