#pragma once

#include <QString>

namespace Vonari::TrayStage {

// What the stage drives, handed in by the tray's top so that the stage knows neither the engine
// host nor the controller: server lines, read as the host reads a server's, and the notices the
// lines alone do not open. GUI thread only.
class Target
{
public:
    virtual ~Target() = default;

    virtual void feedLine(const QString& line) = 0;
    virtual void clearPortConflict() = 0;
    virtual void dismissUsbNotice() = 0;
    // Takes the facts of a port conflict, as the kill attempt would have found them.
    virtual void stagePortConflict(const QString& processName, const QString& user, bool isVonari,
                                   bool sameUser, bool killFailed, int port, bool killSuccess) = 0;
    // Shows the port-conflict notice, or, held, keeps it until the menu is next opened.
    virtual void presentPortConflict(bool hold) = 0;
    // The USB-driver notice with sample facts.
    virtual void stageUsbNotice(bool failed) = 0;
    // Whether the controller takes the menu as open.
    virtual bool menuShown() const = 0;
};

} // namespace Vonari::TrayStage
