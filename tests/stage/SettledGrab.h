#pragma once

#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QVariantMap>

#include <algorithm>

namespace Vonari {

// The longest of a skin's motions, in milliseconds.
inline int longestMotionMs(const QVariantMap& motion)
{
    int longest = 0;
    for (const QVariant& duration : motion)
        longest = std::max(longest, duration.toInt());
    return longest;
}

// The window's picture once every motion begun by the last change has run out: taken after
// the longest motion's time has passed and when two frames in a row agree. A null image when
// the window never comes to rest.
inline QImage settledGrab(QQuickWindow* window, int longestMotionMs)
{
    constexpr int kRestPatienceMs = 10000;
    QElapsedTimer since;
    since.start();
    QImage previous;
    QImage settled;
    serveUntil(
        [&] {
            const QImage frame = ComponentWindow::nextFrame(window);
            if (!frame.isNull() && frame == previous && since.elapsed() > longestMotionMs)
                settled = frame;
            previous = frame;
            return !settled.isNull();
        },
        kRestPatienceMs);
    return settled;
}

} // namespace Vonari
