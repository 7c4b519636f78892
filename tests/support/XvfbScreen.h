#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace Vonari {

// An X server of the test binary's own, for tests that show real windows: Xvfb on a display
// number it picks itself, named in DISPLAY for the application made after it. A copy of the
// binary started for one test finds that display in its environment and uses it. The server
// stops when its owner is destroyed.
class XvfbScreen
{
public:
    // One X screen for each size given ("WIDTHxHEIGHTxDEPTH"); Qt makes a screen of each.
    explicit XvfbScreen(const QStringList& screens = {QStringLiteral("1280x800x24")});
    ~XvfbScreen();
    XvfbScreen(const XvfbScreen&) = delete;
    XvfbScreen& operator=(const XvfbScreen&) = delete;

    // Empty once the display is up; otherwise what went wrong.
    const QString& failure() const { return m_failure; }

private:
    QProcess m_server; // not started when the display came from the environment
    QString m_failure;
};

} // namespace Vonari
