#pragma once

#include "TrayRun.h"

#include "skin/Skin.h"
#include "support/NotificationAreaHost.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>

#include <cstdlib>
#include <initializer_list>

// The tray program's windows as the user meets them on the X display: the pointer and the
// keyboard through xdotool, and the screen read back.

namespace Vonari::TrayScreen {

using TrayRun::World;

inline bool runXdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

inline bool clickAt(const QPoint& at, const char* button = "1")
{
    return runXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
        && runXdotool({QStringLiteral("click"), QString::fromLatin1(button)});
}

// Two clicks closer than this would be one double click.
inline void waitOutDoubleClick()
{
    QElapsedTimer since;
    since.start();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    serveUntil([&] { return since.elapsed() > interval + 50; });
}

inline QImage grabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The middle of the icon's white pixels in the notification area's strip.
inline QPoint iconCentre()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int height = NotificationAreaHost::kStripHeight;
    const QRect strip(0, screen.height() - height, screen.width(), height);
    const QImage image = grabScreen(strip);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) >= 0xf0)
                box |= QRect(x, y, 1, 1);
    return box.isEmpty() ? QPoint() : strip.topLeft() + box.center();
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

inline int distance(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green())
         + std::abs(qBlue(a) - b.blue());
}

inline QColor over(const QColor& top, QRgb bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + qRed(bottom) / 255.0 * (1 - a)),
                            float(top.greenF() * a + qGreen(bottom) / 255.0 * (1 - a)),
                            float(top.blueF() * a + qBlue(bottom) / 255.0 * (1 - a)));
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
        const QColor drawn = over(colour, m_surface);
        QRect found;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (distance(m_image.pixel(x, y), drawn) <= 24)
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
        const QColor drawn = over(roleColour(role), m_surface);
        constexpr int half = 1;
        QRect found;
        for (int y = box.top() + half; y <= box.bottom() - half; ++y)
            for (int x = box.left() + half; x <= box.right() - half; ++x) {
                bool solid = true;
                for (int dy = -half; solid && dy <= half; ++dy)
                    for (int dx = -half; solid && dx <= half; ++dx)
                        solid = distance(m_image.pixel(x + dx, y + dy), drawn) <= 30;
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
                if (distance(m_image.pixel(x, y), QColor(m_surface)) > 60)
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
    return runXdotool(arguments);
}

inline bool type(const QString& text)
{
    return runXdotool({QStringLiteral("type"), text});
}

} // namespace Vonari::TrayScreen
