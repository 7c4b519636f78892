#pragma once

#include "support/NotificationAreaHost.h"
#include "support/ScreenPixels.h"

#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QScreen>

namespace Vonari {

// The notification area's strip (NotificationAreaHost) under the primary screen's work area,
// in screen coordinates.
inline QRect notificationAreaStrip()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int height = NotificationAreaHost::kStripHeight;
    return QRect(screen.x(), screen.bottom() + 1 - height, screen.width(), height);
}

// The pixels of the strip as bright as a white icon drawn for a dark taskbar, the area's own
// grey counting as none: how many, and the box around them on the screen.
struct WhiteIconPixels
{
    int count = 0;
    QRect box;
};

inline WhiteIconPixels whiteIconInNotificationArea()
{
    const QRect strip = notificationAreaStrip();
    const QImage image = grabScreen(strip);
    WhiteIconPixels icon;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 0xf0)
                continue;
            ++icon.count;
            icon.box |= QRect(strip.x() + x, strip.y() + y, 1, 1);
        }
    }
    return icon;
}

inline int brightPixelsInNotificationArea()
{
    return whiteIconInNotificationArea().count;
}

} // namespace Vonari
