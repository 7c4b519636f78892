#include "support/NotificationAreaHost.h"

#include "support/HelperStop.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QSystemTrayIcon>

namespace Vonari {

namespace {

constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

// xprop on the root window; true when it ran and succeeded.
bool setRootProperty(const QStringList& arguments)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), QStringList{QStringLiteral("-root")} + arguments);
    return xprop.waitForFinished(kStopMs) && xprop.exitStatus() == QProcess::NormalExit
           && xprop.exitCode() == 0;
}

} // namespace

NotificationAreaHost::NotificationAreaHost()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    m_host.setStandardOutputFile(QProcess::nullDevice());
    m_host.setStandardErrorFile(QProcess::nullDevice());
    m_host.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                  QStringLiteral("center"), QStringLiteral("--widthtype"),
                  QStringLiteral("request"), QStringLiteral("--height"),
                  QString::number(kStripHeight),
                  QStringLiteral("--SetDockType"), QStringLiteral("false"),
                  QStringLiteral("--SetPartialStrut"), QStringLiteral("false"),
                  QStringLiteral("--monitor"), QStringLiteral("0")});
    if (!m_host.waitForStarted(kStartMs)) {
        m_failure = QStringLiteral("trayer did not start: ") + m_host.errorString();
        return;
    }
    if (!serveUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kStartMs)) {
        m_failure = QStringLiteral("trayer took no notification area");
        return;
    }
    const QRect work = geometry.adjusted(0, 0, 0, -kStripHeight);
    const QString area = QStringLiteral("%1, %2, %3, %4")
                             .arg(work.x())
                             .arg(work.y())
                             .arg(work.width())
                             .arg(work.height());
    if (!setRootProperty({QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                          QStringLiteral("32c"), QStringLiteral("-set"),
                          QStringLiteral("_NET_WORKAREA"), area})
        || !serveUntil([screen, work] { return screen->availableGeometry() == work; }, kStartMs))
        m_failure = QStringLiteral("the work area beside the strip was not reported");
}

NotificationAreaHost::~NotificationAreaHost()
{
    // The next test on the display finds the whole screen available again.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (setRootProperty({QStringLiteral("-remove"), QStringLiteral("_NET_WORKAREA")}))
        serveUntil([screen] { return screen->availableGeometry() == screen->geometry(); }, kStopMs);
    stopHelper(m_host, kStopMs);
}

} // namespace Vonari
