/*
 * Carries a display request to the display policy and points the capture at the result.
 * applyDisplayIntent stores the request in desiredDisplay, then resets, defers, fails or applies
 * it, and each path publishes displayState and emits displayStateChanged. A deferred request waits
 * for the orientation fallback: onClientSetupComplete starts the timer, onOrientation cancels it,
 * and onOrientationFallback applies what was stored. Changes the policy makes by itself come in
 * through pollDisplayState.
 */
#include "core/Server.h"

#include "base/ServerOptions.h"
#include "core/CaptureTarget.h"
#include "core/CaptureTargetDescription.h"
#include "core/SysDisplay.h"

#include <QDateTime>

#include <cstdio>

namespace Vonari {

namespace {

int flag(bool on)
{
    return on ? 1 : 0;
}

// The primary display is matched by its flag alone: two primary targets are equal whatever their
// index and device, and a primary and a non-primary one differ even with the same index.
bool sameTarget(const CaptureTarget& a, const CaptureTarget& b)
{
    if (a.primary || b.primary)
        return a.primary == b.primary;
    return a.index == b.index && a.device == b.device;
}

// The reset state, settled and off, carried back under the request's id.
DisplayState resetState(uint64_t requestId)
{
    DisplayState state;
    state.requestId = requestId;
    return state;
}

} // namespace

bool Server::applyDisplayIntent(const DisplayRequest& request)
{
    // Kept before anything can fail or return, so that the orientation fallback can apply it
    // later.
    desiredDisplay = request;
    traceDisplay("desired",
                 QStringLiteral("enabled=%1,mode=%2x%3,hidpi=%4,mirror=%5")
                     .arg(flag(request.enabled))
                     .arg(request.width)
                     .arg(request.height)
                     .arg(flag(request.hidpi))
                     .arg(flag(request.mirror)),
                 request);

    const bool policyRunning = display && display->isRunning();
    // A disable request that finds the policy running passes this return and the next, and goes on
    // to apply.
    if (!request.enabled && !policyRunning) {
        displayState = resetState(request.requestId);
        switchCapture();
        traceDisplay("settled", QStringLiteral("already disabled"), request);
        emit displayStateChanged();
        return true;
    }
    // The intent waits in desiredDisplay for a client, or for the orientation fallback.
    if (request.enabled && sessions.empty() && !options().standaloneDisplay) {
        std::puts("[Server] display intent stored (no client connected)");
        displayState.requestId = request.requestId;
        // Settled although nothing was applied: no work is under way, and enabled says that the
        // display is not on.
        displayState.settled = true;
        displayState.enabled = false;
        traceDisplay("stored", QStringLiteral("no client connected"), request);
        emit displayStateChanged();
        return true;
    }
    if (!ensureDisplayBackend()) {
        // Only the id and the settled mark change; the other fields keep what was last published.
        displayState.requestId = request.requestId;
        displayState.settled = true;
        traceDisplay("failed", QStringLiteral("backend unavailable"), request);
        emit displayStateChanged();
        return false;
    }

    displayState = display->state();
    // The assignment above replaces the whole state, so the request's id and the settled mark have
    // to be set again after it, here and after apply.
    displayState.requestId = request.requestId;
    displayState.settled = false;
    // Emitted before apply, so that listeners can see the request under way; the settled state
    // follows once the capture has been switched.
    emit displayStateChanged();
    const bool applied = display->apply(request);
    displayState = display->state();
    displayState.requestId = request.requestId;
    displayState.settled = true;
    // Runs after a failed apply too, since switchCapture goes by the state the policy reports and
    // not by the request.
    switchCapture();
    traceDisplay(applied ? "settled" : "failed",
                 QStringLiteral("enabled=%1,mode=%2x%3,mirror=%4")
                     .arg(flag(displayState.enabled))
                     .arg(displayState.width)
                     .arg(displayState.height)
                     .arg(flag(displayState.mirror)),
                 request);
    emit displayStateChanged();
    return applied;
}

// Request 7 without an origin, stored for want of a client, prints the prefix and the time in
// milliseconds, then |7|server|stored|origin=unknown,no client connected. The flush gets the line
// to a reader at once even when standard output is a pipe.
void Server::traceDisplay(const char* stage, const QString& detail,
                          const DisplayRequest& request)
{
    const QByteArray origin =
        request.origin.empty() ? QByteArray("unknown") : QByteArray::fromStdString(request.origin);
    std::printf("DISPLAY_TRACE:%lld|%llu|server|%s|origin=%s,%s\n",
                static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                static_cast<unsigned long long>(request.requestId), stage, origin.constData(),
                detail.toUtf8().constData());
    std::fflush(stdout);
}

// The policy is created on first use and kept even when its start fails, so that a later call
// tries the same object again.
bool Server::ensureDisplayBackend()
{
    if (!display)
        display = createDisplay();
    if (!display)
        return false;
    return display->isRunning() || display->start();
}

void Server::releaseDisplay()
{
    if (!display)
        return;
    display->stop();
    // desiredDisplay itself stays, so that the fallback can apply it for a later client; only the
    // published state is reset, under its id.
    displayState = resetState(desiredDisplay.requestId);
    switchCapture();
    emit displayStateChanged();
}

void Server::pollDisplayState()
{
    if (!display || !display->stateChanged())
        return;
    displayState = display->state();
    std::printf("[Server] display state changed underneath us: enabled=%d mirror=%d virtual=%u "
                "target=%u\n",
                flag(displayState.enabled), flag(displayState.mirror),
                unsigned(displayState.targetId), unsigned(displayState.primaryTargetId));
    std::fflush(stdout);
    switchCapture();
    emit displayStateChanged();
}

void Server::switchCapture()
{
    // Without a policy, or with one that reports itself off, the default-constructed target is
    // wanted.
    const CaptureTarget wanted =
        display && display->state().enabled ? display->captureTarget() : CaptureTarget{};
    const CaptureTarget current = currentCaptureTarget();
    if (sameTarget(current, wanted))
        return;
    std::printf("[Server] capture switch: %s -> %s\n", describeCaptureTarget(current).c_str(),
                describeCaptureTarget(wanted).c_str());
    std::fflush(stdout);
    // Set before the restart, so that the new plugin is built for it. With no plugin in the pump
    // restartCapture returns at once, and the target stands for the next build.
    setCurrentCaptureTarget(wanted);
    restartCapture();
}

void Server::onOrientation(bool isPortrait)
{
    if (!display || !display->isRunning()) {
        orientationSeen = true;
        orientationTimer.stop();
    }
    emit clientOrientationReceived(isPortrait);
}

void Server::onClientSetupComplete()
{
    const bool policyRunning = display && display->isRunning();
    // The isActive test keeps a second client's setup from starting a running countdown afresh.
    if (!sessions.empty() && !orientationSeen && !policyRunning && !orientationTimer.isActive())
        orientationTimer.start();
}

void Server::onOrientationFallback()
{
    // Asked again, since the last client may have gone or the policy may have started while the
    // timer ran.
    if (sessions.empty() || orientationSeen || (display && display->isRunning()))
        return;
    // A copy, because applyDisplayIntent assigns to desiredDisplay and goes on reading its
    // argument.
    const DisplayRequest intent = desiredDisplay;
    traceDisplay("startup-ready", QStringLiteral("client sent no orientation before fallback"),
                 intent);
    applyDisplayIntent(intent);
}

} // namespace Vonari
