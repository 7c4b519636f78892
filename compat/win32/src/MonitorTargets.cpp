// The display configuration's targets of hosted monitors (<sim/MonitorTargets.h>).

#include "MonitorTargets.h"

#include "DisplayModel.h"
#include "WindowBroadcasts.h"

#include <sim/MonitorTargets.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace compat {
namespace {

using TargetKey = std::pair<uint64_t, UINT32>;

// A new preference that the target does not show yet.
struct Lag
{
    // The size that preferred-mode reads still get until readsLeft has run out.
    MonitorSize shown;
    unsigned readsLeft;
};

// Switches set through the sim functions, and the records made under them; `lock` guards them all.
// hidden, leftOff and fixScales are looked at when a monitor arrives, so a target already added
// keeps what it got, while refuseClones is looked at on each query.
struct Targets
{
    std::mutex lock;
    bool hidden = false;
    bool leftOff = false;
    unsigned lagReads = 0;
    bool refuseClones = false;
    bool fixScales = false;
    // Keys of targets added here and neither removed nor reset since. A monitor that arrives while
    // `hidden` is set gets no entry.
    std::vector<TargetKey> made;
    std::map<TargetKey, Lag> lags;
};

Targets& targets()
{
    static Targets state;
    return state;
}

// Packs the adapter's LUID into 64 bits with HighPart on top: LowPart 0x10 and HighPart 1 give
// 0x100000010. Callers that pass a packed LUID, as to refusesClone, must use the same layout or
// their lookups miss.
TargetKey keyOf(const sim::MonitorRecord& monitor)
{
    const LUID luid = monitor.adapterLuid;
    return {uint64_t(luid.LowPart) | uint64_t(uint32_t(luid.HighPart)) << 32, monitor.targetId};
}

// The sizes of the monitor's target modes, which its source modes may take.
std::vector<std::pair<DWORD, DWORD>> listedSizesOf(const sim::MonitorRecord& monitor)
{
    std::vector<std::pair<DWORD, DWORD>> sizes;
    for (const IDDCX_TARGET_MODE& mode : monitor.targetModes) {
        const DISPLAYCONFIG_2DREGION size = mode.TargetVideoSignalInfo.targetVideoSignalInfo.activeSize;
        sizes.emplace_back(size.cx, size.cy);
    }
    return sizes;
}

bool isTarget(const sim::Display& display, TargetKey key)
{
    return display.adapterLuid == key.first && display.targetId == key.second;
}

// "\\.\DISPLAYn" for the smallest n no display has.
std::u16string freeDeviceName(const std::vector<ModelDisplay>& all)
{
    // With DISPLAY1 and DISPLAY3 taken this gives DISPLAY2. The list is finite, so the loop ends.
    for (unsigned n = 1;; ++n) {
        const std::string digits = std::to_string(n);
        std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(digits.begin(), digits.end());
        if (std::ranges::none_of(all, [&](const ModelDisplay& e) {
                return e.display.deviceName == name;
            }))
            return name;
    }
}

} // namespace

// Copies the switches under the lock, lets it go, and only then works on the display model. While
// `hidden` is set nothing is recorded, so later calls for this monitor find no target of it here.
void addMonitorTarget(const sim::MonitorRecord& monitor, MonitorSize preferred, MonitorSize first)
{
    const TargetKey key = keyOf(monitor);
    sim::Display display;
    bool leftOff = false;
    {
        Targets& t = targets();
        std::lock_guard guard(t.lock);
        if (t.hidden)
            return;
        leftOff = t.leftOff;
        t.made.push_back(key);
        // A new target has no earlier preference to go on showing, so its lag shows the driver's
        // first mode.
        if (t.lagReads != 0)
            t.lags[key] = {first, t.lagReads};
        display.scaleTakes = !t.fixScales;
    }
    DisplayModel& model = DisplayModel::instance();
    // These values stand when the target is left off, because joinDesktop is then skipped.
    display.attached = false;
    display.primary = false;
    model.read([&](const std::vector<ModelDisplay>& all) {
        display.deviceName = freeDeviceName(all);
        if (!leftOff)
            joinDesktop(all, display);
    });
    display.adapterLuid = key.first;
    display.targetId = key.second;
    display.sourceId = 0;
    display.outputTechnology = UINT32(monitor.type);
    display.width = preferred.first;
    display.height = preferred.second;
    display.preferredWidth = preferred.first;
    display.preferredHeight = preferred.second;
    display.listedSizes = listedSizesOf(monitor);
    model.add(std::move(display));
    if (!leftOff)
        broadcastDisplayChange();
}

// Changes the preference in the model at once and keeps the old size aside, so that a lag can go
// on showing it. A monitor without a target in the model leaves `before` empty and nothing
// changes.
void preferOnMonitorTarget(const sim::MonitorRecord& monitor, MonitorSize preferred)
{
    const TargetKey key = keyOf(monitor);
    unsigned lagReads = 0;
    {
        Targets& t = targets();
        std::lock_guard guard(t.lock);
        lagReads = t.lagReads;
    }
    std::optional<MonitorSize> before;
    DisplayModel::instance().change([&](std::vector<ModelDisplay>& all) {
        for (ModelDisplay& entry : all)
            if (isTarget(entry.display, key)) {
                before = MonitorSize{entry.display.preferredWidth, entry.display.preferredHeight};
                entry.display.preferredWidth = preferred.first;
                entry.display.preferredHeight = preferred.second;
                entry.display.listedSizes = listedSizesOf(monitor);
            }
    });
    // No new lag starts here, but one that is already running goes on with its own size and count.
    if (!before || lagReads == 0 || *before == preferred)
        return;
    Targets& t = targets();
    std::lock_guard guard(t.lock);
    // Replaces a running lag, count included. With lagReads 2 and a change from 1920x1080 to
    // 2560x1440, the next two reads get 1920x1080 and the third gets no lagging size.
    t.lags[key] = {*before, lagReads};
}

// Forgets the key and its lag first, so a monitor that later arrives with the same key does not
// inherit them, then takes the display out of the model.
void removeMonitorTarget(const sim::MonitorRecord& monitor)
{
    const TargetKey key = keyOf(monitor);
    {
        Targets& t = targets();
        std::lock_guard guard(t.lock);
        std::erase(t.made, key);
        t.lags.erase(key);
    }
    bool leftDesktop = false;
    DisplayModel::instance().change([&](std::vector<ModelDisplay>& all) {
        // Asked before the erase below, which takes the attached flag away with the display.
        leftDesktop = std::ranges::any_of(all, [&](const ModelDisplay& entry) {
            return isTarget(entry.display, key) && entry.display.attached;
        });
        std::erase_if(all, [&](const ModelDisplay& entry) { return isTarget(entry.display, key); });
        // The desktop keeps a primary display: the one left at (0,0).
        if (std::ranges::any_of(all, [](const ModelDisplay& e) { return e.display.primary; }))
            return;
        for (ModelDisplay& entry : all)
            if (entry.display.attached && entry.display.x == 0 && entry.display.y == 0) {
                entry.display.primary = true;
                return;
            }
    });
    if (leftDesktop)
        broadcastDisplayChange();
}

// Each answer uses up one read. A lag of 1 answers once and drops to 0; the next read finds 0,
// erases the entry and returns nothing.
std::optional<MonitorSize> laggingPreferredMode(uint64_t adapterLuid, UINT32 targetId)
{
    Targets& t = targets();
    std::lock_guard guard(t.lock);
    const auto lag = t.lags.find({adapterLuid, targetId});
    if (lag == t.lags.end())
        return std::nullopt;
    if (lag->second.readsLeft == 0) {
        t.lags.erase(lag);
        return std::nullopt;
    }
    --lag->second.readsLeft;
    return lag->second.shown;
}

bool refusesClone(uint64_t adapterLuid, UINT32 targetId)
{
    Targets& t = targets();
    std::lock_guard guard(t.lock);
    return t.refuseClones && std::ranges::count(t.made, TargetKey{adapterLuid, targetId}) != 0;
}

// Clears the switches and records only; displays already in the model stay there.
void resetMonitorTargets()
{
    Targets& t = targets();
    std::lock_guard guard(t.lock);
    t.hidden = false;
    t.leftOff = false;
    t.lagReads = 0;
    t.refuseClones = false;
    t.fixScales = false;
    t.made.clear();
    t.lags.clear();
}

} // namespace compat

namespace sim {

void hideMonitorTargets()
{
    compat::Targets& t = compat::targets();
    std::lock_guard guard(t.lock);
    t.hidden = true;
}

void leaveMonitorTargetsOff()
{
    compat::Targets& t = compat::targets();
    std::lock_guard guard(t.lock);
    t.leftOff = true;
}

// Counts for monitors that arrive and preferences that change from now on; lags already running
// keep their own count, and 0 starts no new ones.
void lagPreferredModes(unsigned reads)
{
    compat::Targets& t = compat::targets();
    std::lock_guard guard(t.lock);
    t.lagReads = reads;
}

void refuseMonitorClones()
{
    compat::Targets& t = compat::targets();
    std::lock_guard guard(t.lock);
    t.refuseClones = true;
}

void fixMonitorScales()
{
    compat::Targets& t = compat::targets();
    std::lock_guard guard(t.lock);
    t.fixScales = true;
}

} // namespace sim
