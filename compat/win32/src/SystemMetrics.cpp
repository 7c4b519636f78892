// The screen metrics of user32, as views of the one list of displays.

#include "CursorModel.h"
#include "DisplayModel.h"

#include <sim/RemoteSession.h>
#include <winuser.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <vector>

namespace {

using Displays = std::vector<compat::ModelDisplay>;

// In 64 bits, so that position plus size cannot overflow. Right and bottom lie just past the last
// pixel, which makes a width right - left.
struct Bounds
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

// The rectangle around every attached display; empty without one.
Bounds virtualScreen(const Displays& all)
{
    // Empty until the first attached display sets it. Starting from a zero rectangle would draw in
    // the origin: a single display at x 1920, 1280 wide, would count as 3200 wide.
    std::optional<Bounds> bounds;
    for (const compat::ModelDisplay& entry : all) {
        const sim::Display& display = entry.display;
        if (!display.attached)
            continue;
        const Bounds own{display.x, display.y, int64_t(display.x) + display.width,
                         int64_t(display.y) + display.height};
        if (!bounds) {
            bounds = own;
            continue;
        }
        // Displays at -1280 to 0 and 0 to 1920 give left -1280 and right 1920, so a width of 3200.
        // Left and top can thus be negative.
        bounds->left = std::min(bounds->left, own.left);
        bounds->top = std::min(bounds->top, own.top);
        bounds->right = std::max(bounds->right, own.right);
        bounds->bottom = std::max(bounds->bottom, own.bottom);
    }
    return bounds.value_or(Bounds{});
}

// Takes the first display that is both attached and primary; 0 when there is none.
int primarySize(const Displays& all, bool width)
{
    for (const compat::ModelDisplay& entry : all)
        if (entry.display.attached && entry.display.primary)
            return int(width ? entry.display.width : entry.display.height);
    return 0;
}

} // namespace

int WINAPI GetSystemMetrics(int nIndex)
{
    // This and the cursor sizes do not depend on the displays, so they are answered before the
    // list is read.
    if (nIndex == SM_REMOTESESSION)
        return sim::remoteSession() ? 1 : 0;
    if (nIndex == SM_CXCURSOR || nIndex == SM_CYCURSOR)
        return compat::systemCursorSize(nIndex == SM_CXCURSOR);
    // Position and size are worked out from the same list on every call; nothing is cached, so a
    // changed display shows at the next call.
    return compat::DisplayModel::instance().read([nIndex](const Displays& all) {
        const Bounds bounds = virtualScreen(all);
        switch (nIndex) {
        case SM_CXSCREEN:
            return primarySize(all, true);
        case SM_CYSCREEN:
            return primarySize(all, false);
        case SM_XVIRTUALSCREEN:
            return int(bounds.left);
        case SM_YVIRTUALSCREEN:
            return int(bounds.top);
        case SM_CXVIRTUALSCREEN:
            return int(bounds.right - bounds.left);
        case SM_CYVIRTUALSCREEN:
            return int(bounds.bottom - bounds.top);
        // An unmodelled metric reads as 0, with no error set.
        default:
            return 0;
        }
    });
}
