/*
 * Turns a framebuffer point into absolute coordinates in two steps: the scale is divided out and
 * the result clamped into the mapped display, then that desktop position is spread over the
 * virtual desktop. The mapping and the cached metrics share one mutex; mapPoint copies both under
 * it and calculates after letting go.
 */
#include "windows/PointerMapping.h"

#include "base/Clock.h"
#include "base/MutexLock.h"

#include <windows.h>
#include <winuser.h>

#include <algorithm>

namespace Vonari {
namespace {

// One axis: the framebuffer coordinate onto [low, high), then over the virtual desktop.
int32_t normalise(int32_t value, double scale, int32_t low, int32_t high, int32_t origin,
                  int32_t extent)
{
    double desktop = std::max(double(low), low + value / scale);
    // high is exclusive, so the last position inside is high - 1.
    desktop = std::min(double(high) - 1, desktop);
    // Dividing by extent - 1 puts the last pixel at 65535. With origin -1920 and extent 3840,
    // desktop 0 gives 1920 * 65535 / 3839, rounded to 32776.
    const double normalised = (desktop - origin) * 65535.0 / (extent - 1);
    return int32_t(std::clamp(normalised, 0.0, 65535.0) + 0.5);
}

} // namespace

PointerMapping::PointerMapping(Clock& clock)
    : clock_(clock), mapping{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}
{
}

void PointerMapping::setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    MutexLock lock(mutex);
    mapping = {left, top, right, bottom};
    desktop.valid = false;
}

std::optional<PointerMapping::Absolute> PointerMapping::mapPoint(int32_t x, int32_t y,
                                                                 double scale)
{
    // Written this way round so that NaN is refused too.
    if (!(scale > 0))
        return std::nullopt;
    Rect area;
    VirtualDesktop virtualDesktop;
    {
        MutexLock lock(mutex);
        const int64_t now = clock_.nowNs();
        if (!desktop.valid || now - desktop.readAtNs >= kMetricsMaxAgeNs) {
            desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
                       now, true};
        }
        area = mapping;
        virtualDesktop = desktop;
    }
    // Widened to 64 bits because the difference of two int32_t values can overflow. The virtual
    // desktop needs at least 2 each way, as extent - 1 is a divisor.
    if (int64_t(area.right) - area.left < 1 || int64_t(area.bottom) - area.top < 1 ||
        virtualDesktop.width < 2 || virtualDesktop.height < 2)
        return std::nullopt;
    return Absolute{
        normalise(x, scale, area.left, area.right, virtualDesktop.x, virtualDesktop.width),
        normalise(y, scale, area.top, area.bottom, virtualDesktop.y, virtualDesktop.height)};
}

} // namespace Vonari
