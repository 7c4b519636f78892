#include "app/SetupFlow.h"

#include "app/Tray.h"
#include "common/TraySettings.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

constexpr int kNeedsNetwork = 2;
constexpr int kNeedsDirect = 4;

// The setup commands a step sends to the server, in this order.
enum SetupRequest : unsigned {
    AskCap = 1,
    AskRetryCap = 2,
    AskNetwork = 4,
    AskDirect = 8,
};

// One step of the setup flow: from a phase, when the setup's requirement bits under `mask`
// read `bits`, to the next phase with the commands it sends, before or after stepping.
struct SetupStep
{
    int from;
    int mask;
    int bits;
    int to;
    unsigned requests;
    bool asksFirst;
};

// The page's main button. Past the capture, a page the setup does not show is skipped, but its
// command still goes to the server.
constexpr SetupStep kSetupActions[] = {
    {Tray::PhaseCap, 0, 0, Tray::PhaseCapBusy, AskCap, false},
    {Tray::PhaseCapDone, kNeedsNetwork, kNeedsNetwork, Tray::PhaseNetwork, 0, false},
    {Tray::PhaseCapDone, kNeedsNetwork | kNeedsDirect, kNeedsDirect, Tray::PhaseDirect, AskNetwork,
     true},
    {Tray::PhaseCapDone, kNeedsNetwork | kNeedsDirect, 0, Tray::PhaseDirectBusy,
     AskNetwork | AskDirect, false},
    {Tray::PhaseNetwork, 0, 0, Tray::PhaseNetworkBusy, AskNetwork, false},
    {Tray::PhaseNetworkDone, kNeedsDirect, kNeedsDirect, Tray::PhaseDirect, 0, false},
    {Tray::PhaseNetworkDone, kNeedsDirect, 0, Tray::PhaseDirectBusy, AskDirect, false},
    {Tray::PhaseDirect, 0, 0, Tray::PhaseDirectBusy, AskDirect, false},
    {Tray::PhaseDirectDone, 0, 0, Tray::PhaseComplete, 0, false},
    {Tray::PhasePortDone, 0, 0, Tray::PhaseComplete, 0, false},
};

// Retry on a busy page: the command again, the phase unchanged.
struct SetupRetry
{
    int phase;
    unsigned requests;
};

constexpr SetupRetry kSetupRetries[] = {
    {Tray::PhaseCapBusy, AskRetryCap},
    {Tray::PhaseNetworkBusy, AskNetwork},
    {Tray::PhaseDirectBusy, AskDirect},
};

// The phases whose action runs by itself when the setup advances on its own: the pages that
// wait for the user, not those that wait for the server.
constexpr int kSelfRunningPhases[] = {
    Tray::PhaseCap,     Tray::PhaseCapDone, Tray::PhaseNetwork, Tray::PhaseNetworkDone,
    Tray::PhaseDirect,  Tray::PhaseDirectDone,
};

constexpr const char* kSetupPhaseNames[] = {
    "None",         "Connecting",    "Capture",     "Capture busy", "Capture done",
    "Network",      "Network busy",  "Network done", "Direct",      "Direct busy",
    "Direct done",  "Port conflict", "Port busy",   "Port done",    "Complete",
};

} // namespace

SetupFlow::SetupFlow(TraySettings& settings, std::chrono::milliseconds stepDelay,
                     QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_stepDelay(stepDelay),
      m_phase(Tray::PhaseNone),
      m_pendingPhase(Tray::PhaseConnecting)
{
}

bool SetupFlow::active() const
{
    return m_phase != Tray::PhaseNone;
}

QString SetupFlow::phaseName() const
{
    if (m_phase < 0 || m_phase >= int(std::size(kSetupPhaseNames)))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(kSetupPhaseNames[m_phase]);
}

bool SetupFlow::needsNetwork() const
{
    return (m_requirements & kNeedsNetwork) != 0;
}

bool SetupFlow::needsDirect() const
{
    return (m_requirements & kNeedsDirect) != 0;
}

void SetupFlow::setPreview(bool preview)
{
    m_preview = preview;
}

void SetupFlow::setRequirements(int bits)
{
    if (bits == m_requirements)
        return;
    m_requirements = bits;
    emit requirementsChanged();
}

void SetupFlow::setAutoAdvance(bool autoAdvance)
{
    m_autoAdvance = autoAdvance;
}

void SetupFlow::setPhase(int phase)
{
    if (!changePhase(phase) || !m_autoAdvance)
        return;
    if (std::find(std::begin(kSelfRunningPhases), std::end(kSelfRunningPhases), phase)
        != std::end(kSelfRunningPhases)) {
        // From the event loop, so that whoever set the phase finishes first.
        QTimer::singleShot(m_stepDelay, this, &SetupFlow::action);
    }
}

bool SetupFlow::changePhase(int phase)
{
    if (phase == m_phase)
        return false;
    m_phase = phase;
    emit phaseChanged();
    return true;
}

void SetupFlow::setDeferred(bool deferred, int phase, bool autoAdvance)
{
    if (deferred) {
        m_pendingPhase = phase;
        m_pendingAutoAdvance = autoAdvance;
    }
    if (deferred == m_deferred)
        return;
    m_deferred = deferred;
    emit deferredChanged();
}

void SetupFlow::endDeferral()
{
    m_deferred = false;
    emit deferredChanged();
}

void SetupFlow::startDeferred()
{
    m_autoAdvance = m_pendingAutoAdvance;
    setPhase(m_pendingPhase);
}

void SetupFlow::action()
{
    if (m_preview) {
        // A preview only walks the pages; no server answers.
        walkPreview(1);
        return;
    }
    const SetupStep* step =
        std::find_if(std::begin(kSetupActions), std::end(kSetupActions), [this](const SetupStep& s) {
            return s.from == m_phase && (m_requirements & s.mask) == s.bits;
        });
    if (step == std::end(kSetupActions))
        return;
    if (step->asksFirst)
        ask(step->requests);
    setPhase(step->to);
    if (!step->asksFirst)
        ask(step->requests);
}

void SetupFlow::retry()
{
    if (m_preview)
        return;
    for (const SetupRetry& retry : kSetupRetries) {
        if (retry.phase == m_phase)
            ask(retry.requests);
    }
}

void SetupFlow::complete()
{
    if (m_settings.choices().setupCompletedCapabilities != 0) {
        m_settings.write("setup/completedCapabilities", &TrayChoices::setupCompletedCapabilities,
                         0);
    }
    m_settings.setSetupComplete(true);
    m_phase = Tray::PhaseNone;
    m_autoAdvance = false;
    // Even when no setup ran: whoever shows the flow hears that it is over.
    emit phaseChanged();
}

void SetupFlow::previewStep(int delta)
{
    if (m_preview)
        walkPreview(delta);
}

void SetupFlow::walkPreview(int delta)
{
    setPhase(std::clamp(m_phase + delta, int(Tray::PhaseConnecting), int(Tray::PhaseComplete)));
}

void SetupFlow::ask(unsigned requests)
{
    if (requests & AskCap)
        emit reqSetupCap();
    if (requests & AskRetryCap)
        emit reqSetupRetryCap();
    if (requests & AskNetwork)
        emit reqSetupNetwork();
    if (requests & AskDirect)
        emit reqSetupDirect();
}

} // namespace Vonari
