#pragma once

#include "support/FreshProcess.h"
#include "support/ScopedVariable.h"

#include <QString>
#include <QStringList>

namespace Vonari {

// The platform plugin a copy of the binary started for one test runs on, when not xcb.
inline constexpr char kTestPlatformVariable[] = "VONARI_TEST_PLATFORM";

struct WindowTestOptions
{
    // The X screens' sizes (XvfbScreen).
    QStringList screens = {QStringLiteral("1280x800x24")};
    // A QApplication in place of a QGuiApplication, for the widgets' classes such as the
    // notification-area icon.
    bool widgets = false;
};

// Runs a test binary's tests with a QGuiApplication on an X server of the binary's own
// (XvfbScreen), on the xcb platform with the scene graph on its render thread, as the tray's
// windows have it, and with only the repository's fonts offered, so that every family a
// window names falls back alike on every machine.
int runWindowTests(int argc, char** argv, const WindowTestOptions& options = {});

// Runs a scenario in a newly started copy of the binary whose application runs on the given
// platform plugin ("offscreen", "xcb").
template <typename Scenario>
void runInFreshProcessOn(const char* platform, Scenario scenario)
{
    const ScopedVariable variable(kTestPlatformVariable, platform);
    runInFreshProcess(scenario);
}

} // namespace Vonari
