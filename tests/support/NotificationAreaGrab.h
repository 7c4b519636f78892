#pragma once

#include "support/NotificationAreaHost.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace Vonari {

// The pixels of the notification area's strip (NotificationAreaHost) as bright as a white icon
// drawn for a dark taskbar; the area's own grey counts as none.
inline int brightPixelsInNotificationArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const int height = NotificationAreaHost::kStripHeight;
    const QImage image = screen->grabWindow(0, 0, screen->geometry().height() - height,
                                            screen->geometry().width(), height)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) >= 0xf0 ? 1 : 0;
    }
    return count;
}

} // namespace Vonari
