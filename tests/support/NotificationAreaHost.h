#pragma once

#include <QProcess>
#include <QString>

namespace Vonari {

// A notification area on the test display for the test that makes one: trayer, as a strip
// along the bottom of the primary screen with the icons at its middle, away from the corner
// where a popup would stand anyway. There is no
// window manager on the display, so the host also publishes the work area one would leave
// above the strip (_NET_WORKAREA on the root), which Qt reports as the screen's available
// geometry. Destroying the host stops trayer by its process id and withdraws the work area.
class NotificationAreaHost
{
public:
    static constexpr int kStripHeight = 24;

    NotificationAreaHost();
    ~NotificationAreaHost();
    NotificationAreaHost(const NotificationAreaHost&) = delete;
    NotificationAreaHost& operator=(const NotificationAreaHost&) = delete;

    // Empty once the icons can be embedded and the work area is reported; otherwise what went
    // wrong.
    const QString& failure() const { return m_failure; }
    qint64 processId() const { return m_host.processId(); }

private:
    QProcess m_host;
    QString m_failure;
};

} // namespace Vonari
