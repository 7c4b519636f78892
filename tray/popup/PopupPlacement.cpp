/*
 * Derives the taskbar's edge and a popup's rectangle from screen and work-area rectangles, and
 * keeps no state between calls. A caller gets the edge first, from the insets of the available
 * geometry or else from the shell, and hands it to placePopup, which works out the work area, then
 * the taskbar strip, then the position. Passing one edge through all these steps keeps them in
 * agreement. The many "+ 1" terms turn Qt's inclusive right() and bottom() into the coordinate
 * just past the rectangle.
 */
#include "popup/PopupPlacement.h"

#include <QScreen>

// The shell's header needs the base Windows types declared first.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

namespace Vonari {

namespace {

constexpr uint32_t kWindows10Build = 10240;
constexpr uint32_t kWindows11Build = 22000;
constexpr int kGapBeforeWindows10 = 15;
constexpr int kGapWindows10 = 0;
constexpr int kGapWindows11 = 8;

struct ShellEdge
{
    UINT shell;
    int edge;
};

// The bottom edge has no row because a failed lookup already yields it.
constexpr ShellEdge kShellEdges[] = {
    {ABE_LEFT, Qt::LeftEdge},
    {ABE_TOP, Qt::TopEdge},
    {ABE_RIGHT, Qt::RightEdge},
};

bool isOwnWorkArea(const QRect& screen, const QRect& available)
{
    // An available rectangle equal to the whole screen passes too, as when no taskbar reserves
    // room.
    return !available.isEmpty() && screen.contains(available);
}

// The available geometry cannot be trusted: the size it gives, where it fits on the screen,
// put where a taskbar on that edge leaves room.
QRect fallbackWorkArea(const QRect& screen, const QRect& available, int edge)
{
    // A missing size becomes the screen's and an oversized one is cut to it: 2560 available on a
    // 1920-wide screen gives 1920.
    const int width = available.width() > 0 ? std::min(screen.width(), available.width())
                                             : screen.width();
    const int height = available.height() > 0 ? std::min(screen.height(), available.height())
                                               : screen.height();
    switch (edge) {
    case Qt::TopEdge:
        // On a screen 1080 high with 1040 available, the top is 1079 + 1 - 1040 = 40, which leaves
        // the first 40 rows to the taskbar.
        return {screen.left(), screen.bottom() + 1 - height, width, height};
    case Qt::LeftEdge:
        return {screen.right() + 1 - width, screen.top(), width, height};
    default:
        return {screen.topLeft(), QSize(width, height)};
    }
}

} // namespace

int taskbarEdge()
{
    APPBARDATA data{};
    // The shell reads the structure's size from this field, so it must be set before the call.
    data.cbSize = sizeof data;
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &data) == 0)
        return Qt::BottomEdge;
    const auto* found = std::find_if(std::begin(kShellEdges), std::end(kShellEdges),
                                     [&data](const ShellEdge& e) { return e.shell == data.uEdge; });
    return found != std::end(kShellEdges) ? found->edge : Qt::BottomEdge;
}

int taskbarEdgeWithin(const QRect& screen, const QRect& available)
{
    if (!isOwnWorkArea(screen, available))
        return taskbarEdge();
    // In the order a tie is settled in.
    const int insets[] = {screen.bottom() - available.bottom(), available.top() - screen.top(),
                          available.left() - screen.left(), screen.right() - available.right()};
    // Must stay in step with the insets above, since the index of the largest one picks the edge;
    // max_element returns the first of equal values, which settles a tie.
    constexpr int kEdges[] = {Qt::BottomEdge, Qt::TopEdge, Qt::LeftEdge, Qt::RightEdge};
    const auto* largest = std::max_element(std::begin(insets), std::end(insets));
    if (*largest <= 0)
        return taskbarEdge();
    return kEdges[largest - std::begin(insets)];
}

int taskbarEdgeOf(QScreen* screen)
{
    return screen == nullptr ? taskbarEdge()
                             : taskbarEdgeWithin(screen->geometry(), screen->availableGeometry());
}

QRect workAreaWithin(const QRect& screen, const QRect& available, int edge)
{
    return isOwnWorkArea(screen, available) ? available : fallbackWorkArea(screen, available, edge);
}

QRect workAreaOf(QScreen* screen)
{
    if (screen == nullptr)
        return {};
    const QRect geometry = screen->geometry();
    const QRect available = screen->availableGeometry();
    // The shell is asked only when its answer is needed.
    return isOwnWorkArea(geometry, available)
               ? available
               : fallbackWorkArea(geometry, available, taskbarEdge());
}

QRect taskbarRect(const QRect& screen, const QRect& work, int edge)
{
    // On a 1920x1080 screen whose work area ends at row 1039, the bottom strip starts at 1040 and
    // is 1079 - 1039 = 40 high. Equal edges give a size of 0, which placePopup sees as an empty
    // strip.
    switch (edge) {
    case Qt::TopEdge:
        return {screen.left(), screen.top(), screen.width(), work.top() - screen.top()};
    case Qt::LeftEdge:
        return {screen.left(), screen.top(), work.left() - screen.left(), screen.height()};
    case Qt::RightEdge:
        return {work.right() + 1, screen.top(), screen.right() - work.right(), screen.height()};
    default:
        return {screen.left(), work.bottom() + 1, screen.width(), screen.bottom() - work.bottom()};
    }
}

int popupGap(uint32_t build)
{
    if (build < kWindows10Build)
        return kGapBeforeWindows10;
    return build < kWindows11Build ? kGapWindows10 : kGapWindows11;
}

const char* edgeName(int edge)
{
    switch (edge) {
    case Qt::TopEdge:
        return "top";
    case Qt::LeftEdge:
        return "left";
    case Qt::RightEdge:
        return "right";
    default:
        return "bottom";
    }
}

PopupPlacement placePopup(const QRect& screen, const QRect& available, int edge, const QRect& icon,
                          int gap, const QSize& size)
{
    PopupPlacement placement;
    placement.work = workAreaWithin(screen, available, edge);
    placement.taskbar = taskbarRect(screen, placement.work, edge);
    // An icon outside an existing strip is dropped here, and the popup then stays in the corner.
    if (!icon.isEmpty() && (placement.taskbar.isEmpty() || placement.taskbar.intersects(icon)))
        placement.icon = icon;

    const QRect& work = placement.work;
    const int width = size.width();
    const int height = size.height();
    // Starts in the bottom-right corner; a left or top taskbar then replaces one coordinate. With
    // a 1920x1040 work area at the origin, a 360x500 popup and a gap of 8, this gives x = 1552 and
    // y = 532.
    int x = work.right() + 1 - width - gap;
    int y = work.bottom() + 1 - height - gap;
    if (edge == Qt::LeftEdge)
        x = work.left() + gap;
    else if (edge == Qt::TopEdge)
        y = work.top() + gap;

    // The minimum can move the popup only towards the left or the top, away from the corner. If
    // the icon's right() is 1700, x goes from 1552 to 1341, so that both right edges meet.
    if (!placement.icon.isEmpty()) {
        if (edge == Qt::LeftEdge || edge == Qt::RightEdge)
            y = std::min(y, placement.icon.bottom() + 1 - height);
        else
            x = std::min(x, placement.icon.right() + 1 - width);
    }
    // The lower bound is applied last, so a popup larger than the work area keeps its left and top
    // edges inside and runs over at the right or bottom.
    x = std::max(work.left(), std::min(x, work.right() + 1 - width));
    y = std::max(work.top(), std::min(y, work.bottom() + 1 - height));
    placement.geometry = QRect(x, y, width, height);
    return placement;
}

} // namespace Vonari
