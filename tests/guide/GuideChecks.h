#pragma once

#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>

#include <gtest/gtest.h>

namespace Vonari {

// The overlay at half its lengths: the whole timeline in about four seconds.
inline constexpr char kQuickGuide[] = "import QtQuick\nGuide { pace: 0.5 }\n";
// Long enough for the whole timeline on a machine that is slow to draw.
inline constexpr int kGuideWindowWaitMs = 30000;

inline double guideNumber(QQuickWindow* guide, const char* name)
{
    return guide->property(name).toDouble();
}

// The pixels of the guide's arrow light within an area of a grab: opaque enough, bright and
// warm (red well above blue), unlike the dark backdrop, the white label and the faint haze.
inline int arrowLightWithin(const QImage& image, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qAlpha(pixel) > 160 && qRed(pixel) > 200 && qGreen(pixel) > 100 &&
                             qRed(pixel) >= qBlue(pixel) + 60
                         ? 1
                         : 0;
        }
    }
    return count;
}

// A frame of the overlay once its arrow is drawn: the timeline is paused as soon as the drawing
// is seen complete, and goes on after the frame, so that the frame never catches the erasing.
inline QImage grabGuideDrawn(QQuickWindow* guide, int waitMs)
{
    QObject* timeline = guide->findChild<QObject*>(QStringLiteral("guideTimeline"));
    if (timeline == nullptr)
        timeline = guide->contentItem()->findChild<QObject*>(QStringLiteral("guideTimeline"));
    if (timeline == nullptr) {
        ADD_FAILURE() << "no timeline";
        return {};
    }
    const bool drawn = serveUntil(
        [&] {
            if (guideNumber(guide, "draw") < 1)
                return false;
            timeline->setProperty("paused", true);
            return true;
        },
        waitMs);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(guideNumber(guide, "erase"), 0) << "the drawing was seen only after the hold";
    const QImage frame = ComponentWindow::nextFrame(guide).convertToFormat(QImage::Format_ARGB32);
    timeline->setProperty("paused", false);
    return frame;
}

} // namespace Vonari
