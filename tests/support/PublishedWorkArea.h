#pragma once

#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>

namespace Vonari {

// A work area on the primary screen of the test display published as a window manager would
// (_NET_WORKAREA on the root), which Qt reports as the screen's available geometry; withdrawn
// when it goes.
class PublishedWorkArea
{
public:
    explicit PublishedWorkArea(const QRect& area)
    {
        m_published = runXprop({QStringLiteral("-root"), QStringLiteral("-f"),
                                QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                                QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                                QStringLiteral("%1, %2, %3, %4")
                                    .arg(area.x())
                                    .arg(area.y())
                                    .arg(area.width())
                                    .arg(area.height())})
                      && serveUntil([area] {
                             return QGuiApplication::primaryScreen()->availableGeometry() == area;
                         });
    }
    ~PublishedWorkArea()
    {
        runXprop({QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_WORKAREA")});
        serveUntil([] {
            QScreen* screen = QGuiApplication::primaryScreen();
            return screen->availableGeometry() == screen->geometry();
        });
    }
    PublishedWorkArea(const PublishedWorkArea&) = delete;
    PublishedWorkArea& operator=(const PublishedWorkArea&) = delete;

    bool published() const { return m_published; }

private:
    static bool runXprop(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xprop"), arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    bool m_published = false;
};

} // namespace Vonari
