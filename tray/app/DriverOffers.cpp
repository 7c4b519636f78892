/*
 * Keeps track of what the display and USB drivers offer and runs the server program elevated to
 * install or repair them. Each public command hands a constant DriverAction, its own busy flag and
 * that flag's signal to runDriverAction(), which starts the run; the run's end leads to
 * finishDriverAction(), where the action's `after` value picks the follow-up. Display support has
 * two sources, the server's reports and the probe here, and both write m_displaySupport. The USB
 * installation ends in a notice, which settleUsbInstall() can call off.
 */
#include "app/DriverOffers.h"

#include "app/EngineHost.h"
#include "base/Log.h"
#include "common/DriverProbes.h"
#include "common/ElevatedRun.h"
#include "windows/VirtualDisplaySupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <utility>

namespace Vonari {

// What follows the end of a driver command.
enum class AfterDriverAction
{
    ProbeLater, // the display driver, once its device had time to come up
    ProbeNow,
    UsbNotice,
};

// One of the server's driver commands that the tray runs elevated. The parameters take the
// native path of the package, when the action has one, for %1.
struct DriverAction
{
    const char* parameters;
    const char* package;
    const char* notStartedLine;
    // Ends in a space because the exit code is printed right behind it.
    const char* exitLine;
    AfterDriverAction after;
};

namespace {

constexpr char kUsbPackage[] = "/driver/VonariAoa.inf";
constexpr char kDisplayPackage[] = "/driver/VonariIdd.inf";

constexpr DriverAction kInstallDisplay = {
    "--install-driver \"%1\"", kDisplayPackage, "[Tray] display driver install was not started",
    "[Tray] display driver install exited ", AfterDriverAction::ProbeLater};
constexpr DriverAction kInstallUsb = {
    "--install-usb-driver \"%1\"", kUsbPackage, "[Tray] USB driver install was not started",
    "[Tray] USB driver install exited ", AfterDriverAction::UsbNotice};
constexpr DriverAction kRepairDisplay = {"--repair-driver", nullptr,
                                         "[Tray] display driver repair was not started",
                                         "[Tray] display driver repair exited ",
                                         AfterDriverAction::ProbeNow};

} // namespace

// One probe fills both support values; this relies on m_displaySupport being declared before
// m_probedSupport. Whether the driver is packaged is read here and not probed again.
DriverOffers::DriverOffers(const TrayEnvironment& environment, QObject& runOwner,
                           QObject* parent)
    : QObject(parent),
      m_environment(environment),
      m_runOwner(runOwner),
      m_displaySupport(virtualDisplaySupport()),
      m_probedSupport(m_displaySupport),
      m_displayStale(displayDriverIsStale()),
      m_displayPackaged(displayDriverIsPackaged())
{
}

void DriverOffers::noteReportedSupport(int support)
{
    // m_probedSupport is left alone, so the next probe can still tell whether the driver itself
    // changed.
    if (support < 0 || support == m_displaySupport)
        return;
    m_displaySupport = support;
    emit displaySupportChanged();
}

void DriverOffers::probeDisplayDriver()
{
    const int support = virtualDisplaySupport();
    // If the last probe found 1 and the server then reported 2, another probe that finds 1 leaves
    // the 2 in place, while one that finds 3 replaces it.
    if (support != m_probedSupport) {
        m_probedSupport = support;
        if (support != m_displaySupport) {
            m_displaySupport = support;
            emit displaySupportChanged();
        }
    }
    const bool stale = displayDriverIsStale();
    if (stale != m_displayStale) {
        m_displayStale = stale;
        emit displayStaleChanged();
    }
}

void DriverOffers::repairDisplayDriver()
{
    runDriverAction(kRepairDisplay, m_displayRepairing, &DriverOffers::displayRepairingChanged);
}

void DriverOffers::installDisplayDriver()
{
    runDriverAction(kInstallDisplay, m_displayInstalling,
                    &DriverOffers::displayInstallingChanged);
}

void DriverOffers::installUsbDriver()
{
    runDriverAction(kInstallUsb, m_usbInstalling, &DriverOffers::usbInstallingChanged);
}

void DriverOffers::settleUsbInstall()
{
    if (m_usbInstalling) {
        m_usbInstalling = false;
        emit usbInstallingChanged();
    }
    // The delayed notice of a finished installation finds this flag cleared and stays silent.
    m_usbInstallSucceeded = false;
}

QString DriverOffers::usbDriverInstallCommand() const
{
    // The path is quoted because the program folder may contain spaces.
    return QStringLiteral("pnputil /add-driver \"%1\" /install")
        .arg(QDir::toNativeSeparators(programFolder() + QLatin1String(kUsbPackage)));
}

QString DriverOffers::programFolder() const
{
    return m_environment.programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                 : m_environment.programFolder;
}

void DriverOffers::runDriverAction(const DriverAction& action, bool& busy,
                                   void (DriverOffers::*busyChanged)())
{
    // Each action has its own flag, so a display repair does not block a USB installation, but a
    // second repair is turned away.
    if (busy)
        return;
    // Checked before the flag is raised, so a staged tray shows no work in flight.
    if (m_environment.staged) {
        logOutput("[tray] staged: no driver command runs");
        return;
    }
    busy = true;
    emit (this->*busyChanged)();
    QString parameters = QString::fromLatin1(action.parameters);
    // The repair command has no package and no %1, and arg() on a text without a place marker
    // makes Qt print a warning. For an install, the folder C:/Tray gives
    // "C:\Tray\driver\VonariIdd.inf" on Windows.
    if (action.package != nullptr)
        parameters = parameters.arg(
            QDir::toNativeSeparators(programFolder() + QLatin1String(action.package)));
    ElevatedRun* run =
        ElevatedRun::start(QDir::toNativeSeparators(EngineHost::programIn(programFolder())),
                           parameters, m_environment.driverPollInterval, &m_runOwner);
    // Without a run no exited signal will come, so the flag has to be lowered here.
    if (run == nullptr) {
        busy = false;
        emit (this->*busyChanged)();
        logOutput("%s", action.notStartedLine);
        return;
    }
    // The lambda keeps references beyond this call. That holds because the actions are constants
    // of static lifetime and the flags are members of this object, whose end also cuts the
    // connection. An action built on the stack would dangle.
    connect(run, &ElevatedRun::exited, this, [this, &action, &busy, busyChanged](uint32_t code) {
        finishDriverAction(action, busy, busyChanged, code);
    });
}

void DriverOffers::finishDriverAction(const DriverAction& action, bool& busy,
                                      void (DriverOffers::*busyChanged)(), uint32_t exitCode)
{
    logOutput("%s%u", action.exitLine, exitCode);
    busy = false;
    emit (this->*busyChanged)();
    switch (action.after) {
    case AfterDriverAction::ProbeLater:
        // The exit code does not matter to the display actions: the probe shows what the driver
        // offers now, whether the command worked or not.
        QTimer::singleShot(m_environment.afterInstallDelay, this,
                           &DriverOffers::probeDisplayDriver);
        return;
    case AfterDriverAction::ProbeNow:
        probeDisplayDriver();
        return;
    case AfterDriverAction::UsbNotice:
        emit reqUsbQuery();
        // A failure is told at once, with the command to run by hand; a success waits, since the
        // device may yet report and make the notice needless.
        if (exitCode != 0) {
            emit usbInstallEnded(true, usbDriverInstallCommand());
            return;
        }
        // A device that reports in good health meanwhile clears the flag (settleUsbInstall).
        m_usbInstallSucceeded = true;
        QTimer::singleShot(m_environment.afterInstallDelay, this, [this] {
            // The flag is read and cleared in one step, so usbInstallSucceeded() is already false
            // when receivers hear of the end.
            if (!std::exchange(m_usbInstallSucceeded, false))
                return;
            emit usbInstallEnded(false, QString());
        });
        return;
    }
}

} // namespace Vonari
