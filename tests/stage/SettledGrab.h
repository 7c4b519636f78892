#pragma once

#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QVariantMap>

#include <algorithm>

namespace Vonari {

// Text edges come out a few steps apart from one run to the next.
inline constexpr int kSettledPictureTolerance = 6;

// The longest of a skin's motions, in milliseconds.
inline int longestMotionMs(const QVariantMap& motion)
{
    int longest = 0;
    for (const QVariant& duration : motion)
        longest = std::max(longest, duration.toInt());
    return longest;
}

// The window's picture once every motion has run out: the same picture over the longest
// motion's time. A null image when the window never comes to rest.
inline QImage settledGrab(QQuickWindow* window, int longestMotionMs)
{
    constexpr int kRestPatienceMs = 10000;
    QElapsedTimer unchanged;
    unchanged.start();
    QImage previous;
    QImage settled;
    serveUntil(
        [&] {
            const QImage frame = ComponentWindow::nextFrame(window);
            if (frame.isNull() || frame != previous)
                unchanged.restart();
            else if (unchanged.elapsed() > longestMotionMs)
                settled = frame;
            previous = frame;
            return !settled.isNull();
        },
        kRestPatienceMs);
    return settled;
}

} // namespace Vonari
