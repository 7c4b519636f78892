/*
 * Carries the tray's display request through to the virtual display policy and publishes the
 * outcome. A request is remembered first, then answered at once, stored for lack of a client, or
 * handed to a policy that is created and started on demand. The outcomes that change the published
 * state set it under a request id before calling the changed callback, and the capture is moved
 * where the display may have changed. Client events drive a one-shot timer that applies the
 * remembered request when no orientation arrives in time.
 */
#include "core/DisplayIntent.h"

#include "base/Clock.h"

#include "base/EscapedText.h"
#include "base/Log.h"
#include "core/CaptureTarget.h"
#include "core/CaptureWatchdog.h"
#include "core/SessionRegistry.h"
#include "core/SysDisplay.h"

#include <QDateTime>

namespace Vonari {

namespace {

int flag(bool on)
{
    return on ? 1 : 0;
}

// The reset state, settled and off, carried back under the request's id.
DisplayState resetState(uint64_t requestId)
{
    DisplayState state;
    state.requestId = requestId;
    return state;
}

} // namespace

DisplayIntent::DisplayIntent(std::function<std::unique_ptr<SysDisplay>()> displayFactory,
                             const SessionRegistry& registry, CaptureWatchdog& captureWatchdog,
                             std::function<void()> stateChanged,
                             const DisplaySettings& displaySettings, Clock& clock)
    : createDisplay(std::move(displayFactory)),
      sessions(registry),
      capture(captureWatchdog),
      changed(std::move(stateChanged)),
      settings(displaySettings),
      orientationTimer(clock.createTimer(nullptr, Timer::Shots::Once,
                                         [this] { onOrientationFallback(); }))
{
}

// Defined here because the header only forward-declares the types its unique_ptr members must
// delete.
DisplayIntent::~DisplayIntent() = default;

bool DisplayIntent::apply(const DisplayRequest& request)
{
    // Remembered before any outcome is known: the orientation fallback applies it again later, and
    // release() answers under its id.
    desiredDisplay = request;
    trace("desired",
          QStringLiteral("enabled=%1,mode=%2x%3,hidpi=%4,mirror=%5")
              .arg(flag(request.enabled))
              .arg(request.width)
              .arg(request.height)
              .arg(flag(request.hidpi))
              .arg(flag(request.mirror)),
          request);

    // Turning off a policy that is not running needs neither a client nor a backend, so none is
    // created for it. With the policy running, a disable goes on to display->apply() below.
    if (!request.enabled && !policyRunning()) {
        displayState = resetState(request.requestId);
        switchCapture();
        trace("settled", QStringLiteral("already disabled"), request);
        changed();
        return true;
    }
    // The intent waits in desiredDisplay for a client, or for the orientation fallback.
    if (request.enabled && sessions.empty() && !settings.standalone) {
        logOutput("[Server] display intent stored (no client connected)");
        displayState.requestId = request.requestId;
        displayState.settled = true;
        displayState.enabled = false;
        trace("stored", QStringLiteral("no client connected"), request);
        changed();
        return true;
    }
    if (!ensureBackend()) {
        displayState.requestId = request.requestId;
        displayState.settled = true;
        trace("failed", QStringLiteral("backend unavailable"), request);
        changed();
        return false;
    }

    // The state is published twice: first the policy's present state under the new id and
    // unsettled, then the result, settled. A failed apply also reaches the second step, so the
    // asker is not left with an unsettled state.
    displayState = display->state();
    displayState.requestId = request.requestId;
    displayState.settled = false;
    changed();
    const bool applied = display->apply(request);
    // The state this request produced is told below under its id; the poll is for what the
    // policy changes later on its own.
    display->stateChanged();
    displayState = display->state();
    displayState.requestId = request.requestId;
    displayState.settled = true;
    switchCapture();
    trace(applied ? "settled" : "failed",
          QStringLiteral("enabled=%1,mode=%2x%3,mirror=%4")
              .arg(flag(displayState.enabled))
              .arg(displayState.width)
              .arg(displayState.height)
              .arg(flag(displayState.mirror)),
          request);
    changed();
    return applied;
}

// A line reads "DISPLAY_TRACE:1700000000000|12|server|settled|origin=unknown,already disabled" for
// request 12 with an empty origin.
void DisplayIntent::trace(const char* stage, const QString& detail,
                          const DisplayRequest& request)
{
    // The origin is the tray's, decoded from its command: one line, whatever it holds.
    const QByteArray origin = request.origin.empty()
        ? QByteArray("unknown")
        : QByteArray::fromStdString(escapedText(request.origin));
    // Calendar time, printed for the tray's debug window; nothing is timed with it.
    logOutput("DISPLAY_TRACE:%lld|%llu|server|%s|origin=%s,%s",
              static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
              static_cast<unsigned long long>(request.requestId), stage, origin.constData(),
              detail.toUtf8().constData());
}

bool DisplayIntent::ensureBackend()
{
    // The policy object is kept once made, and a stopped one is started again. If the factory
    // gives none, the next call tries it again.
    if (!display)
        display = createDisplay ? createDisplay() : nullptr;
    if (!display)
        return false;
    return display->isRunning() || display->start();
}

// Stops the policy but keeps both the object and desiredDisplay, so a later client can get the
// same display back through the fallback. Without a policy object nothing is published.
void DisplayIntent::release()
{
    if (!display)
        return;
    display->stop();
    displayState = resetState(desiredDisplay.requestId);
    switchCapture();
    changed();
}

void DisplayIntent::poll()
{
    if (!display || !display->stateChanged())
        return;
    // The policy keeps no request ids: its own change still answers the request last made.
    const uint64_t requestId = displayState.requestId;
    displayState = display->state();
    displayState.requestId = requestId;
    logOutput("[Server] display state changed underneath us: enabled=%d mirror=%d virtual=%u "
              "target=%u",
              flag(displayState.enabled), flag(displayState.mirror),
              unsigned(displayState.targetId), unsigned(displayState.primaryTargetId));
    switchCapture();
    changed();
}

void DisplayIntent::switchCapture()
{
    // Asks the policy itself rather than displayState, whose enabled flag may be this class's own
    // answer to a stored request. Without an enabled display the capture gets a default target.
    capture.switchCapture(display && display->state().enabled ? display->captureTarget()
                                                              : CaptureTarget{});
}

void DisplayIntent::onFirstClient()
{
    orientationTimer->stop();
    orientationSeen = false;
}

void DisplayIntent::onLastClientGone()
{
    // Only a helper display that is not standalone ends with its last client. In the other modes
    // the policy and the timer are left alone, and a fallback that fires without sessions does
    // nothing.
    if (!settings.helper || settings.standalone)
        return;
    orientationTimer->stop();
    orientationSeen = false;
    release();
}

void DisplayIntent::onOrientation()
{
    // An orientation only cancels the fallback; it applies no request here. While the policy runs
    // there is no fallback to hold back, so it is not recorded.
    if (!policyRunning()) {
        orientationSeen = true;
        orientationTimer->stop();
    }
}

void DisplayIntent::onClientSetupComplete()
{
    // A running timer is not restarted: if one client finishes setup at 0 ms and another at 600
    // ms, the fallback still fires at 1000 ms, not 1600.
    if (!sessions.empty() && !orientationSeen && !policyRunning() && !orientationTimer->isActive())
        orientationTimer->start(kOrientationFallback);
}

void DisplayIntent::onOrientationFallback()
{
    // The conditions are checked again because clients, orientation or policy may have changed
    // while the timer ran.
    if (sessions.empty() || orientationSeen || policyRunning())
        return;
    // A copy, since apply() takes a reference and assigns it to desiredDisplay. If no request was
    // ever made, this is the default one, which is disabled and ends as "already disabled".
    const DisplayRequest intent = desiredDisplay;
    trace("startup-ready", QStringLiteral("client sent no orientation before fallback"), intent);
    apply(intent);
}

bool DisplayIntent::policyRunning() const
{
    return display && display->isRunning();
}

} // namespace Vonari
