#pragma once

#include "TrayRun.h"

#include "skin/Skin.h"
#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"
#include "support/ScreenPixels.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>

#include <initializer_list>
#include <optional>

// The tray program's windows as the user meets them on the X display: the pointer and the
// keyboard through xdotool, and the screen read back.

namespace Vonari::TrayScreen {

using TrayRun::World;

using Vonari::grabScreen;

// Runs xdotool with the arguments; its output, or nothing when it failed.
inline std::optional<QString> runXdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Waits until the moment is a double-click interval past: two clicks closer than that would
// be one double click, which a button does not take as a second click.
inline void waitOutDoubleClick(const QElapsedTimer& since)
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    serveUntil([&] { return since.elapsed() > interval + 50; });
}

inline void waitOutDoubleClick()
{
    QElapsedTimer now;
    now.start();
    waitOutDoubleClick(now);
}

// Clicks the button at the point, never so soon after the previous click that the two make a
// double click.
inline bool clickAt(const QPoint& at, const char* button = "1")
{
    static QElapsedTimer sinceClick;
    if (sinceClick.isValid())
        waitOutDoubleClick(sinceClick);
    const bool clicked = runXdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                                     QString::number(at.y()), QStringLiteral("click"),
                                     QString::fromLatin1(button)})
                             .has_value();
    sinceClick.start();
    return clicked;
}

// The ids of the process's windows that show, whose names match the pattern.
inline QStringList shownWindows(pid_t process, const QString& namePattern = QStringLiteral(".*"))
{
    const std::optional<QString> found =
        runXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(process), QStringLiteral("--name"),
                    namePattern});
    return found ? found->split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

// Where a window of the display stands; empty when xdotool cannot tell.
inline QRect windowGeometry(const QString& window)
{
    const std::optional<QString> shell =
        runXdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell)
        return {};
    QRect area;
    for (const QString& line : shell->split(u'\n')) {
        const int value = line.section(u'=', 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            area.moveLeft(value);
        else if (line.startsWith(QLatin1String("Y=")))
            area.moveTop(value);
        else if (line.startsWith(QLatin1String("WIDTH=")))
            area.setWidth(value);
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            area.setHeight(value);
    }
    return area;
}

// The middle of the icon's white pixels in the notification area's strip; null when none show.
inline QPoint iconCentre()
{
    const QRect icon = whiteIconInNotificationArea().box;
    return icon.isEmpty() ? QPoint() : icon.center();
}

// Whether the tray's log has come to hold that many lines with the text.
inline bool loggedTimes(const World& world, pid_t tray, const QString& text, int times)
{
    return serveUntil(
        [&] { return TrayRun::logLines(world, tray).filter(text).size() >= times; },
        TrayRun::kPatienceMs);
}

// Whether the tray has logged that many openings of the popup.
inline bool popupOpenedTimes(const World& world, pid_t tray, int openings)
{
    return loggedTimes(world, tray, QStringLiteral(" open ("), openings);
}

// Whether the popup has become the active window that many times: it takes clicks from then.
inline bool popupActiveTimes(const World& world, pid_t tray, int times)
{
    return loggedTimes(world, tray, QStringLiteral(" tray active=1 "), times);
}

// What the popup shows, read from its pixels with the menu skin's colours and sizes.
class PopupPicture
{
public:
    // The popup is what stands on the desktop, which is black on the test display, above
    // the notification area.
    explicit PopupPicture(const Skin& skin) : m_skin(&skin)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QImage desktop = grabScreen(
            QRect(0, 0, screen.width(), screen.height() - NotificationAreaHost::kStripHeight));
        for (int y = 0; y < desktop.height(); ++y)
            for (int x = 0; x < desktop.width(); ++x)
                if ((desktop.pixel(x, y) & 0xffffff) != 0)
                    m_at |= QRect(x, y, 1, 1);
        m_image = desktop.copy(m_at);
        if (!m_image.isNull())
            m_surface = m_image.pixel(m_image.width() / 2, 4);
    }

    bool shown() const { return !m_at.isEmpty(); }
    bool sameAs(const PopupPicture& other) const
    {
        return m_at == other.m_at && m_image == other.m_image;
    }
    QRect at() const { return m_at; }

    QRect title() const { return QRect(0, 0, m_image.width(), metric("headerHeight")); }
    // The footer's right half, where its buttons stand.
    QRect footerButtons() const
    {
        const int height = metric("footerHeight");
        return QRect(m_image.width() / 2, m_image.height() - height, m_image.width() / 2, height);
    }

    // The pixels of the box within a few steps of the colour laid over the surface.
    QRect pixelsOf(const QRect& box, const QColor& colour) const
    {
        const QColor drawn = colourOver(colour, m_surface);
        QRect found;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (colourDistance(m_image.pixel(x, y), drawn) <= 24)
                    found |= QRect(x, y, 1, 1);
        return found;
    }

    QRect pixelsOfRole(const QRect& box, const char* role) const
    {
        return pixelsOf(box, roleColour(role));
    }

    // The pixels of the box at the middle of a solid 3x3 square of the role's colour: a dot,
    // and no letter's stroke.
    QRect dotsOfRole(const QRect& box, const char* role) const
    {
        const QColor drawn = colourOver(roleColour(role), m_surface);
        constexpr int half = 1;
        QRect found;
        for (int y = box.top() + half; y <= box.bottom() - half; ++y)
            for (int x = box.left() + half; x <= box.right() - half; ++x) {
                bool solid = true;
                for (int dy = -half; solid && dy <= half; ++dy)
                    for (int dx = -half; solid && dx <= half; ++dx)
                        solid = colourDistance(m_image.pixel(x + dx, y + dy), drawn) <= 30;
                if (solid)
                    found |= QRect(x, y, 1, 1);
            }
        return found;
    }

    // Everything drawn on the surface in the box.
    QRect inked(const QRect& box) const
    {
        QRect found;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (colourDistance(m_image.pixel(x, y), QColor(m_surface)) > 60)
                    found |= QRect(x, y, 1, 1);
        return found;
    }

    QColor roleColour(const char* role) const
    {
        return m_skin->color().value(QLatin1String(role)).value<QColor>();
    }

    QPoint onScreen(const QPoint& inPopup) const { return m_at.topLeft() + inPopup; }
    int metric(const char* name) const { return m_skin->metric().value(QLatin1String(name)).toInt(); }

private:
    const Skin* m_skin;
    QRect m_at;
    QImage m_image;
    QRgb m_surface = 0;
};

// The popup's picture once it shows what the test waits for and has stood still for a
// double-click interval: a popup opens with the layout it had when last shown and takes its new
// height a few frames later, and its controls animate, so a click placed from an earlier picture
// would miss. The last one read otherwise.
template <typename Shows>
PopupPicture pictureShowing(const Skin& skin, Shows shows)
{
    PopupPicture picture(skin);
    serveUntil(
        [&] {
            waitOutDoubleClick();
            PopupPicture next(skin);
            const bool settled = next.shown() && next.sameAs(picture);
            picture = std::move(next);
            return settled && shows(picture);
        },
        TrayRun::kPatienceMs);
    return picture;
}

// Key presses by their X names ("Tab", "ctrl+a").
inline bool keys(std::initializer_list<const char*> names)
{
    QStringList arguments{QStringLiteral("key")};
    for (const char* name : names)
        arguments << QString::fromLatin1(name);
    return runXdotool(arguments).has_value();
}

inline bool type(const QString& text)
{
    return runXdotool({QStringLiteral("type"), text}).has_value();
}

} // namespace Vonari::TrayScreen
