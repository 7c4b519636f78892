/*
 * Passes each stage call straight on and holds no state beyond its two references, so the host and
 * the tray see the calls in the order they were made.
 */
#include "app/StageBinding.h"

#include "app/EngineHost.h"
#include "app/Tray.h"

namespace Vonari {

StageBinding::StageBinding(EngineHost& host, Tray& tray) : m_host(host), m_tray(tray) {}

void StageBinding::feedLine(const QString& line)
{
    m_host.feedLine(line);
}

void StageBinding::clearPortConflict()
{
    m_tray.clearPortConflict();
}

void StageBinding::dismissUsbNotice()
{
    m_tray.dismissUsbNotice();
}

void StageBinding::stagePortConflict(const QString& processName, const QString& user,
                                     bool isVonari, bool sameUser, bool killFailed, int port,
                                     bool killSuccess)
{
    m_tray.stagePortConflict(processName, user, isVonari, sameUser, killFailed, port, killSuccess);
}

void StageBinding::presentPortConflict(bool hold)
{
    m_tray.presentPortConflict(hold);
}

void StageBinding::stageUsbNotice(bool failed)
{
    m_tray.stageUsbNotice(failed);
}

bool StageBinding::menuShown() const
{
    // The same flag that the tray's own openMenu() and closeMenu() set, so it follows the
    // controller and not a look at the window itself.
    return m_tray.menuShow() != 0;
}

} // namespace Vonari
