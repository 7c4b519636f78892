#pragma once

#include "app/TrayEnvironment.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace Vonari {

struct DriverAction;

// What the drivers offer and the work on them: the virtual display's support and whether its
// driver is stale or shipped, probed here and reported by the server, and the server's driver
// commands (installing or repairing the display driver, installing the USB accessory driver),
// run elevated one at a time each. Its signals are the controller's, which passes them on. GUI
// thread only.
class DriverOffers : public QObject
{
    Q_OBJECT

public:
    // Probes the virtual display's support and the display driver's package and age, once.
    // `environment` must outlive the offers. A command's run is a child of `runOwner` (the
    // controller), whose tree shows the work in flight.
    DriverOffers(const TrayEnvironment& environment, QObject& runOwner,
                 QObject* parent = nullptr);

    int displaySupport() const { return m_displaySupport; }
    bool displayStale() const { return m_displayStale; }
    bool displayPackaged() const { return m_displayPackaged; }
    bool displayRepairing() const { return m_displayRepairing; }
    bool displayInstalling() const { return m_displayInstalling; }
    bool usbInstalling() const { return m_usbInstalling; }
    bool usbInstallSucceeded() const { return m_usbInstallSucceeded; }

    // The support the server reported; a negative one tells nothing.
    void noteReportedSupport(int support);
    // Shows what the driver offers now, which may have changed outside the tray.
    void probeDisplayDriver();
    void repairDisplayDriver();
    void installDisplayDriver();
    void installUsbDriver();
    // A device in good health ends an installation of its driver.
    void settleUsbInstall();
    // What a user runs to install the USB accessory driver by hand.
    QString usbDriverInstallCommand() const;

signals:
    void displaySupportChanged();
    void displayStaleChanged();
    void displayRepairingChanged();
    void displayInstallingChanged();
    void usbInstallingChanged();
    void reqUsbQuery();
    // The USB driver's installation ended; a failed one with the command to run by hand.
    void usbInstallEnded(bool failed, const QString& command);

private:
    // One run of the server's driver commands; `busy` and its signal are the action's.
    void runDriverAction(const DriverAction& action, bool& busy,
                         void (DriverOffers::*busyChanged)());
    void finishDriverAction(const DriverAction& action, bool& busy,
                            void (DriverOffers::*busyChanged)(), uint32_t exitCode);
    QString programFolder() const;

    const TrayEnvironment& m_environment;
    QObject& m_runOwner;
    int m_displaySupport = 0;
    // What this process's own probe last found: the server's reports set the support too, and a
    // probe overrides them only when the driver itself changed since the last probe.
    int m_probedSupport = 0;
    bool m_displayStale = false;
    bool m_displayPackaged = false;
    bool m_displayRepairing = false;
    bool m_displayInstalling = false;
    bool m_usbInstalling = false;
    bool m_usbInstallSucceeded = false;
};

} // namespace Vonari
