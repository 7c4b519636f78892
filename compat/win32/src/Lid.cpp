// The lid and the monitors plugged in while the machine runs (<sim/Lid.h>).

#include "DisplayModel.h"
#include "WindowBroadcasts.h"

#include <sim/Lid.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace compat {
namespace {

using ModelDisplays = std::vector<ModelDisplay>;

constexpr UINT32 kInternalTechnologies[] = {
    11,          // DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED
    13,          // DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED
    0x80000000u, // DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL
};

struct LidState
{
    // Held while shutLid and openLid change the display model, so the flag, the list and the
    // displays move together. A callback run inside that change must not take it again.
    std::mutex lock;
    bool shut = false;
    // The device names of the panels the lid took off the desktop.
    std::vector<std::u16string> panelsTaken;
};

LidState& lid()
{
    static LidState state;
    return state;
}

bool isInternal(const sim::Display& display)
{
    return std::ranges::count(kInternalTechnologies, display.outputTechnology) != 0;
}

// After a display left the desktop: the first left on it becomes primary, at (0,0).
void keepAPrimary(ModelDisplays& all)
{
    // Leaves the positions alone while a primary remains; with no display attached at all there is
    // none to choose.
    if (hasPrimary(all))
        return;
    const auto first =
        std::ranges::find_if(all, [](const ModelDisplay& e) { return e.display.attached; });
    if (first == all.end())
        return;
    // Copied before the loop, which moves this display too and would otherwise change the offset
    // halfway. With displays left at x 1920 and 3840, dx is 1920 and they end at 0 and 1920.
    const LONG dx = first->display.x;
    const LONG dy = first->display.y;
    first->display.primary = true;
    for (ModelDisplay& entry : all) {
        if (!entry.display.attached)
            continue;
        entry.display.x -= dx;
        entry.display.y -= dy;
    }
}

// Drops the primary mark as well, so a display off the desktop does not keep it; keepAPrimary then
// picks another.
void leaveDesktop(sim::Display& display)
{
    display.attached = false;
    display.primary = false;
}

} // namespace
} // namespace compat

namespace sim {

void shutLid(bool panelLeavesDesktop)
{
    bool changed = false;
    {
        compat::LidState& state = compat::lid();
        std::lock_guard guard(state.lock);
        // A second call does nothing, whatever its argument: after shutLid(false), shutLid(true)
        // leaves the panel on the desktop until the lid has been opened.
        if (state.shut)
            return;
        state.shut = true;
        if (!panelLeavesDesktop)
            return;
        compat::DisplayModel::instance().change([&](compat::ModelDisplays& all) {
            for (compat::ModelDisplay& entry : all) {
                // Panels already off the desktop are passed over and not remembered, so openLid
                // does not attach a panel the lid never took.
                if (!entry.display.attached || !compat::isInternal(entry.display))
                    continue;
                compat::leaveDesktop(entry.display);
                state.panelsTaken.push_back(entry.display.deviceName);
                changed = true;
            }
            // Runs once after the loop, so that no panel about to leave is made primary.
            compat::keepAPrimary(all);
        });
    }
    // Sent after the lock is released, so code that reacts to the change can call lidShut()
    // without blocking on it.
    if (changed)
        compat::broadcastDisplayChange();
}

// Needs no check that the lid was shut: while it is open panelsTaken is empty, so nothing joins
// the desktop and nothing is broadcast.
void openLid()
{
    bool changed = false;
    {
        compat::LidState& state = compat::lid();
        std::lock_guard guard(state.lock);
        state.shut = false;
        compat::DisplayModel::instance().change([&](compat::ModelDisplays& all) {
            // A panel unplugged while the lid was shut is no longer in the model and is passed
            // over, as is one that is attached again already.
            for (compat::ModelDisplay& entry : all)
                if (!entry.display.attached &&
                    std::ranges::count(state.panelsTaken, entry.display.deviceName) != 0) {
                    compat::joinDesktop(all, entry.display);
                    changed = true;
                }
        });
        state.panelsTaken.clear();
    }
    if (changed)
        compat::broadcastDisplayChange();
}

bool lidShut()
{
    compat::LidState& state = compat::lid();
    std::lock_guard guard(state.lock);
    return state.shut;
}

void plugInDisplay(Display display)
{
    // joinDesktop changes the local copy here, not the model; addDisplay then stores that copy,
    // and the broadcast comes last so that listeners find the new display.
    compat::DisplayModel::instance().read(
        [&](const compat::ModelDisplays& all) { compat::joinDesktop(all, display); });
    addDisplay(std::move(display));
    compat::broadcastDisplayChange();
}

void unplugDisplay(std::u16string_view deviceName)
{
    const bool found = compat::DisplayModel::instance().change([&](compat::ModelDisplays& all) {
        const auto entry = std::ranges::find_if(all, [&](const compat::ModelDisplay& e) {
            return e.display.deviceName == deviceName;
        });
        if (entry == all.end())
            return false;
        all.erase(entry);
        compat::keepAPrimary(all);
        return true;
    });
    // An unknown name throws before the broadcast, and the model is unchanged.
    if (!found)
        throw std::invalid_argument("no display has that device name");
    compat::broadcastDisplayChange();
}

// Only forgets the lid's own state; panels it took off the desktop are not put back here.
void resetLid()
{
    compat::LidState& state = compat::lid();
    std::lock_guard guard(state.lock);
    state.shut = false;
    state.panelsTaken.clear();
}

} // namespace sim
