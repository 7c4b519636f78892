#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QUrl;

namespace Vonari {

// Opens a URL with the desktop's handler for its scheme; false when none takes it.
bool openDesktopUrl(const QUrl& url);
// Starts a program that outlives the tray; false when it could not be started.
bool startDetachedProgram(const QString& program, const QStringList& arguments);

// What the controller waits for and how it reaches the desktop. The defaults are the product's;
// tests hand in short waits and openers of their own, so that they never wait or launch.
struct TrayEnvironment
{
    // How long a display change may go unanswered before the controls are let go.
    std::chrono::milliseconds displayAnswerLimit{20000};
    // From a completed setup to the default of the login item.
    std::chrono::milliseconds loginItemDelay{900};
    // From entering a setup phase that runs by itself to its action, from the event loop.
    std::chrono::milliseconds setupStepDelay{0};
    // How often a driver installation run by the server is asked whether it has ended.
    std::chrono::milliseconds driverPollInterval{250};
    // From an installation's end to the display driver probes, and to the USB notice when no
    // device has reported in the meantime.
    std::chrono::milliseconds afterInstallDelay{2500};
    // A staged controller, the stage tool's, acts on nothing outside itself: it ends no process,
    // runs no driver command and leaves the login item alone.
    bool staged = false;
    // The folder of the server program and its driver packages; empty: the tray's own.
    QString programFolder;
    std::function<bool(const QUrl&)> openUrl = openDesktopUrl;
    std::function<bool(const QString&, const QStringList&)> startDetached = startDetachedProgram;
};

} // namespace Vonari
