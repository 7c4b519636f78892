#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>

class QTimer;

namespace Vonari {

class TraySettings;

// The virtual display the tray asks the server for: turns the display choices and the tablet's
// orientation into one request, holds the display controls while a request is unanswered and
// lets them go on the server's answer. Its signals are the controller's, which passes them on.
// GUI thread only.
class DisplayRequests : public QObject
{
    Q_OBJECT

public:
    // What the requests need to know of the controller around them.
    struct Surroundings
    {
        std::function<bool()> serverRunning;
        // Without a client an enabling request is only stored by the server, and no answer comes.
        std::function<bool()> clientConnected;
        std::function<bool()> menuShown;
    };

    DisplayRequests(TraySettings& settings, std::chrono::milliseconds answerLimit,
                    Surroundings surroundings, QObject* parent = nullptr);

    // The capture size of the tablet's panel held in landscape.
    static constexpr int kCaptureWidth = 1584;
    static constexpr int kCaptureHeight = 1184;

    static QVariantList zoomScales();

    bool busy() const { return m_busy; }
    bool portrait() const { return m_portrait; }
    bool awaitingOrientation() const { return m_awaitingOrientation; }

    // Turns the display choices into one request for the server.
    void request(const char* origin, bool force = false);
    void setResEnable(bool v);
    void setPreset(int v);
    void setMirrorMode(bool v);
    void setPortrait(bool v);
    // The server's report of the virtual display; answers the request in flight when it matches.
    void applyState(bool enabled, int w, int h, bool hidpi, bool mirror, int scale, bool standin,
                    bool mirrorHeld, qulonglong requestID, bool settled);
    // A new server process was sent nothing yet.
    void forgetSent();
    // The first client came: its orientation report is awaited.
    void noteClientsArrived();
    // The last client left: the display goes back to landscape.
    void noteClientsGone();

signals:
    void busyChanged();
    void resEnableChanged();
    void presetChanged();
    void mirrorModeChanged();
    void portraitChanged();
    void reqRescale(int w, int h);
    void reqDisplay(bool enabled, int w, int h, bool hidpi, bool mirror, int scale,
                    qulonglong requestID, QString origin);
    void displayTrace(QString line);
    // The menu is closed around a change that moves the screens and brought back after it.
    void closeMenuWanted();
    void openMenuWanted();

private:
    struct Desired
    {
        bool enabled = false;
        bool mirror = false;
        int width = 0;
        int height = 0;
        int hidpi = 0;
        int scale = 0;
    };

    struct Current
    {
        bool active = false;
        bool mirror = true;
        int hidpi = -1;
        int width = -1;
        int height = -1;
        int scale = -1;
    };

    Desired wanted() const;
    // Holds the display controls while a change is in flight, for at most the answer limit.
    void setBusy(bool busy);
    void onAnswerOverdue();
    // Ends the busy period and brings back the menu that was closed for the change.
    void releaseControls();

    TraySettings& m_settings;
    const std::chrono::milliseconds m_answerLimit;
    const Surroundings m_surroundings;

    bool m_busy = false;
    QTimer* m_busyTimer = nullptr; // made on first use, a child
    Desired m_desired;
    uint64_t m_lastRequestId = 0;
    uint64_t m_nextRequestId = 1;
    bool m_hasSentDesired = false;
    bool m_deferredPending = false;
    QString m_deferredOrigin;
    bool m_reopenMenuWhenSettled = false;
    bool m_resEnableForcedByExtend = false;
    Current m_current;
    bool m_portrait = false;
    bool m_awaitingOrientation = false;
};

} // namespace Vonari
