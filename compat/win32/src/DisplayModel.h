#pragma once

// The simulated machine's one list of displays, which every display call reads.

#include <sim/Displays.h>
#include <windef.h>

#include <mutex>
#include <vector>

namespace compat {

struct ModelDisplay
{
    sim::Display display;
    // Its monitor on the desktop, a handle no other display ever had; the calls answer it only
    // while the display is attached.
    HMONITOR monitor;
};

class DisplayModel
{
public:
    static DisplayModel& instance();

    void add(sim::Display display);
    void reset();

    // Runs read over the displays, in enumeration order, under the model's lock.
    template <typename Read>
    auto read(Read read) const
    {
        std::lock_guard guard(lock_);
        return read(static_cast<const std::vector<ModelDisplay>&>(displays_));
    }

private:
    DisplayModel() = default;

    mutable std::mutex lock_;
    std::vector<ModelDisplay> displays_;
    // Never reset, so that a handle from before a reset finds nothing.
    uintptr_t nextMonitor_ = 0x10000;
};

} // namespace compat
