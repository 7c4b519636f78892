#pragma once

// The simulated machine's one list of displays, which every display call reads.

#include <sim/Displays.h>
#include <windef.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace compat {

class OutputDesktop;

struct ModelDisplay
{
    sim::Display display;
    // Its monitor on the desktop, a handle no other display ever had; the calls answer it only
    // while the display is attached.
    HMONITOR monitor;
    // Its output's desktop image; a duplication may hold it past the display's removal.
    std::shared_ptr<OutputDesktop> desktop;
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
    // Runs change over the displays under the model's lock. A display whose mode it changed
    // then shows a desktop image of the new mode, and the old image's duplication has lost its
    // access, as a mode change does on Windows.
    template <typename Change>
    auto change(Change change)
    {
        std::lock_guard guard(lock_);
        const DesktopRenewal renewal{displays_};
        return change(displays_);
    }

    // The display configuration's own state: see <sim/DisplayConfig.h>.
    void changeBeforeQueries(unsigned count);
    // Whether this query finds the configuration changed since its sizes were read.
    bool changedBeforeQuery();
    void setAfterApply(std::function<void()> hook);
    // Runs the hook, outside the lock.
    void applied();

private:
    // Renews, as it goes out of scope, the desktop images whose display's mode has changed.
    struct DesktopRenewal
    {
        std::vector<ModelDisplay>& displays;
        ~DesktopRenewal();
    };

    DisplayModel() = default;

    mutable std::mutex lock_;
    std::vector<ModelDisplay> displays_;
    // Never reset, so that a handle from before a reset finds nothing.
    uintptr_t nextMonitor_ = 0x10000;
    unsigned changesBeforeQueries_ = 0;
    std::function<void()> afterApply_;
};

bool hasPrimary(const std::vector<ModelDisplay>& all);
// Puts the display on the desktop to the right of the displays on it, primary when it is alone
// there; all does not hold it yet, or holds it off the desktop.
void joinDesktop(const std::vector<ModelDisplay>& all, sim::Display& display);

// The text and its null into a record's fixed field, which the model made sure it fits.
template <size_t N>
void copyField(WCHAR (&field)[N], std::u16string_view text)
{
    text.copy(field, N - 1);
    field[std::min(text.size(), N - 1)] = 0;
}

} // namespace compat
