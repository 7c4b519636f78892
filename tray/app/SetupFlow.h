#pragma once

#include <QObject>
#include <QString>

#include <chrono>

namespace Vonari {

class TraySettings;

// The first-run setup's pages (the controller's `Tray::SetupPhase`): where the flow stands, what
// the setup requires, the step each page's button takes with the commands it sends to the
// server, a setup deferred until the user first opens the menu, and the preview that walks the
// pages with no server. Its signals are the controller's, which passes them on. GUI thread only.
class SetupFlow : public QObject
{
    Q_OBJECT

public:
    // `stepDelay`: from entering a page that runs by itself to its action, from the event loop.
    SetupFlow(TraySettings& settings, std::chrono::milliseconds stepDelay,
              QObject* parent = nullptr);

    int phase() const { return m_phase; }
    bool active() const;
    bool preview() const { return m_preview; }
    QString phaseName() const;
    bool needsNetwork() const;
    bool needsDirect() const;
    bool deferred() const { return m_deferred; }

    void setPreview(bool preview);
    void setRequirements(int bits);
    void setAutoAdvance(bool autoAdvance);
    // Goes to `phase`; when the flow advances by itself, runs a page that waits for the user.
    void setPhase(int phase);
    // Stores a new phase and shows it; false when the phase is unchanged.
    bool changePhase(int phase);
    // Keeps a setup for later, remembering where it starts, or forgets that one was kept.
    void setDeferred(bool deferred, int phase, bool autoAdvance);
    // The deferred setup is no longer kept back.
    void endDeferral();
    // Runs the setup that was deferred, from where it was to start.
    void startDeferred();
    // The page's main button: the next page and the commands it sends.
    void action();
    // The busy page's command again.
    void retry();
    // Stores the setup as done and ends the flow.
    void complete();
    // A preview's step forward or back by `delta` pages.
    void previewStep(int delta);

signals:
    void phaseChanged();
    void requirementsChanged();
    void deferredChanged();
    void reqSetupCap();
    void reqSetupRetryCap();
    void reqSetupNetwork();
    void reqSetupDirect();

private:
    // Sends the commands of a step, in their order.
    void ask(unsigned requests);
    void walkPreview(int delta);

    TraySettings& m_settings;
    const std::chrono::milliseconds m_stepDelay;
    int m_phase;
    bool m_autoAdvance = false;
    int m_requirements = 7;
    bool m_deferred = false;
    int m_pendingPhase;
    bool m_pendingAutoAdvance = true;
    bool m_preview = false;
};

} // namespace Vonari
