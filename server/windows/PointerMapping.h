#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <cstdint>
#include <optional>

namespace Vonari {

class Clock;

// Where the captured display lies on the virtual desktop, and how a framebuffer point becomes
// the absolute coordinates (0 to 65535 over the virtual desktop) that SendInput takes. The
// virtual desktop's metrics are read again at most every kMetricsMaxAgeNs, on the clock it is
// handed, and at once after a new mapping.
class PointerMapping
{
public:
    static constexpr int64_t kMetricsMaxAgeNs = 250'000'000;

    struct Absolute
    {
        int32_t x;
        int32_t y;
    };

    // Maps onto the primary display until told otherwise.
    explicit PointerMapping(Clock& clock);

    // Right and bottom exclusive.
    void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom) EXCLUDES(mutex);
    // Framebuffer pixels at scale framebuffer pixels per desktop pixel, clamped into the
    // mapping. Nothing for a scale that is not positive, an empty mapping or a virtual desktop
    // smaller than 2 by 2.
    std::optional<Absolute> mapPoint(int32_t x, int32_t y, double scale) EXCLUDES(mutex);

private:
    struct Rect
    {
        int32_t left;
        int32_t top;
        int32_t right;
        int32_t bottom;
    };

    struct VirtualDesktop
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int64_t readAtNs = 0;
        bool valid = false;
    };

    Clock& clock_;
    Mutex mutex;
    Rect mapping GUARDED_BY(mutex);
    VirtualDesktop desktop GUARDED_BY(mutex);
};

} // namespace Vonari
