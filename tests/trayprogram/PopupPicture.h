#pragma once

// The tray's popup as the user meets it: read back from the screen with the menu skin's
// colours and sizes, and the tray's log lines that say when it opened and took clicks.

#include "TrayRun.h"

#include "skin/Skin.h"
#include "support/NotificationAreaHost.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdlib>

namespace Vonari::TrayRun {

inline QImage grabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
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
    QRect at() const { return m_at; }
    // Whether the popup stood still between the two readings: same place, same pixels.
    bool sameAs(const PopupPicture& other) const
    {
        return m_at == other.m_at && m_image == other.m_image;
    }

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

// The popup's picture once it shows what the test waits for and has settled (a change of
// height moves it and its controls animate, so a click placed from a picture taken meanwhile
// would miss); the last one read otherwise.
template <typename Shows>
PopupPicture pictureShowing(const Skin& skin, Shows shows)
{
    PopupPicture picture(skin);
    serveUntil(
        [&] {
            PopupPicture next(skin);
            const bool settled = next.shown() && next.sameAs(picture);
            picture = std::move(next);
            return settled && shows(picture);
        },
        TrayRun::kPatienceMs);
    return picture;
}

// Whether the tray's log holds the text that many times.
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

} // namespace Vonari::TrayRun
