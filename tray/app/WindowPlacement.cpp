/*
 * Works out how much screen a window may fill and applies a rectangle to it, with a brake on
 * repeated placement. The brake's memory lives in dynamic properties on the window, so each window
 * counts separately and the count goes with it.
 */
#include "app/WindowPlacement.h"

#include "popup/PopupPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace Vonari {

namespace {

// What the window remembers of its last placements.
constexpr char kPutRect[] = "voPutRect";
constexpr char kPutScale[] = "voPutScale";
constexpr char kPutTries[] = "voPutTries";
constexpr int kMostTries = 2;
constexpr double kSameScale = 1e-12;

QScreen* screenForRoom(QWindow* window)
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    if (window != nullptr && window->screen() != nullptr)
        return window->screen();
    return QGuiApplication::primaryScreen();
}

bool sameScale(double a, double b)
{
    // The tolerance is relative to the larger value. An unset property reads as 0 and never
    // matches a real ratio, so a first placement counts from zero.
    return std::abs(a - b) <= kSameScale * std::max(std::abs(a), std::abs(b));
}

} // namespace

QRect roomForWindow(QWindow* window, int edge)
{
    QScreen* screen = screenForRoom(window);
    if (screen == nullptr)
        return QRect();
    const QRect area = workAreaOf(screen);
    QMargins margins;
    if (window != nullptr) {
        // The frame is known only once the window has its native counterpart.
        if (window->handle() == nullptr)
            window->create();
        margins = window->frameMargins();
    }
    // With a 1920 by 1040 area, margins of 8 and 30 on top, and an edge of 12, the room is 1880 by
    // 978.
    const QRect room = area.marginsRemoved(margins + QMargins(edge, edge, edge, edge));
    if (room.width() > 0 && room.height() > 0)
        return room;
    return area.marginsRemoved(margins);
}

void placeWindowAtMostTwice(QWindow* window, const QRect& rect)
{
    if (window == nullptr || rect.width() <= 0 || rect.height() <= 0)
        return;
    const double ratio = window->devicePixelRatio();
    int tries = 0;
    // Only the last rectangle is remembered: A, A, A sets the geometry twice, while A, B, A sets
    // it three times.
    if (window->property(kPutRect).toRect() == rect
        && sameScale(window->property(kPutScale).toDouble(), ratio))
        tries = window->property(kPutTries).toInt();
    if (tries >= kMostTries)
        return;
    // Recorded before the geometry is set, since that can call back into here and must find the
    // new count.
    window->setProperty(kPutRect, rect);
    window->setProperty(kPutScale, ratio);
    window->setProperty(kPutTries, tries + 1);
    window->setGeometry(rect);
}

} // namespace Vonari
