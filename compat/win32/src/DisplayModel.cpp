/*
 * Keeps the machine's displays in one vector behind one mutex, and lets callers reach them through
 * callbacks that run under that mutex. A display enters through add, which validates it, fills in
 * what the caller left open and refuses a clash before it appends. A change to the list ends in
 * DesktopRenewal, which replaces desktop images that no longer fit their display's mode. The
 * functions in namespace sim are thin entries to the same singleton.
 */
#include "DisplayModel.h"

#include "OutputDesktop.h"

#include <wingdi.h>

#include <algorithm>
#include <stdexcept>

namespace compat {
namespace {

std::u16string digits(UINT32 value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::shared_ptr<OutputDesktop> desktopFor(const sim::Display& display)
{
    return std::make_shared<OutputDesktop>(display.width, display.height, display.rotation,
                                           display.desktopFormat);
}

} // namespace

// In change, the renewal is declared after the lock guard, so this runs once the callback has
// finished but while the lock is still held. No reader sees a new mode with the old image.
DisplayModel::DesktopRenewal::~DesktopRenewal()
{
    for (ModelDisplay& entry : displays) {
        if (entry.desktop->showsModeOf(entry.display))
            continue;
        // The old image must lose its access before the pointer is replaced: a duplication may
        // still share it, and the model cannot reach it afterwards.
        entry.desktop->loseAccess();
        entry.desktop = desktopFor(entry.display);
    }
}

DisplayModel& DisplayModel::instance()
{
    static DisplayModel model;
    return model;
}

void DisplayModel::add(sim::Display display)
{
    // Room for the null in the records' fixed fields.
    constexpr size_t kNameRoom = sizeof(DISPLAY_DEVICEW::DeviceName) / sizeof(WCHAR) - 1;
    // The field's size in characters less one for the null; a field of 128 leaves room for 127.
    constexpr size_t kStringRoom = sizeof(DISPLAY_DEVICEW::DeviceString) / sizeof(WCHAR) - 1;
    if (display.deviceName.size() > kNameRoom || display.adapterString.size() > kStringRoom ||
        display.monitor.value_or(u"").size() > kStringRoom)
        throw std::invalid_argument("a display's name or description is too long");
    // The target name record's monitor device path, with its null.
    constexpr size_t kPathRoom = 127;
    if (display.monitorDevicePath.size() > kPathRoom)
        throw std::invalid_argument("a display's monitor device path is too long");
    if (display.rotation > DXGI_MODE_ROTATION_ROTATE270 ||
        textureFormat(display.desktopFormat) == nullptr)
        throw std::invalid_argument("a display's rotation or desktop format is not modelled");
    // Needs just the mode fields checked above, so it is made before the lock is taken.
    auto desktop = desktopFor(display);
    std::lock_guard guard(lock_);
    // One-based place that feeds the defaults: the third display added becomes \\.\DISPLAY3 with
    // target 0x1103 and source 2.
    const UINT32 place = UINT32(displays_.size() + 1);
    if (display.deviceName.empty())
        display.deviceName = u"\\\\.\\DISPLAY" + digits(place);
    display.targetId = display.targetId.value_or(0x1100 + place);
    display.sourceId = display.sourceId.value_or(place - 1);
    // Must follow the target's default, which it reads. The number is decimal, so target 0x1101
    // ends the path in 4353.
    if (display.monitorDevicePath.empty())
        display.monitorDevicePath = u"\\\\?\\DISPLAY#SIM0000#" + digits(*display.targetId);
    // One missing dimension replaces both, so the preferred size never mixes two modes.
    if (display.preferredWidth == 0 || display.preferredHeight == 0) {
        display.preferredWidth = display.width;
        display.preferredHeight = display.height;
    }
    // Targets and sources need to be unique per adapter, not across the machine. A chosen id can
    // also clash with a default one, so the check runs after the defaults are in.
    const bool taken = std::ranges::any_of(displays_, [&](const ModelDisplay& entry) {
        return entry.display.adapterLuid == display.adapterLuid &&
               (entry.display.targetId == display.targetId ||
                entry.display.sourceId == display.sourceId);
    });
    if (taken)
        throw std::invalid_argument("a display's target or source is taken on its adapter");
    // Reached once nothing can be refused any more. The first display gets 0x10010, the next
    // 0x10020.
    nextMonitor_ += 0x10;
    displays_.push_back(
        {std::move(display), reinterpret_cast<HMONITOR>(nextMonitor_), std::move(desktop)});
}

void DisplayModel::reset()
{
    std::lock_guard guard(lock_);
    displays_.clear();
    changesBeforeQueries_ = 0;
    afterApply_ = nullptr;
}

void DisplayModel::changeBeforeQueries(unsigned count)
{
    std::lock_guard guard(lock_);
    changesBeforeQueries_ = count;
}

// Uses up one pending change per call: after changeBeforeQueries(2), two calls answer true and the
// third false.
bool DisplayModel::changedBeforeQuery()
{
    std::lock_guard guard(lock_);
    if (changesBeforeQueries_ == 0)
        return false;
    --changesBeforeQueries_;
    return true;
}

void DisplayModel::setAfterApply(std::function<void()> hook)
{
    std::lock_guard guard(lock_);
    afterApply_ = std::move(hook);
}

void DisplayModel::applied()
{
    // Copied under the lock and run outside it, because the mutex is not recursive and a hook that
    // reads or changes the displays would otherwise block on it.
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        hook = afterApply_;
    }
    if (hook)
        hook();
}

bool hasPrimary(const std::vector<ModelDisplay>& all)
{
    return std::ranges::any_of(
        all, [](const ModelDisplay& e) { return e.display.attached && e.display.primary; });
}

void joinDesktop(const std::vector<ModelDisplay>& all, sim::Display& display)
{
    // Starting from 0 keeps the new display at 0 or further right, also when the others end left
    // of it. With displays at 0 and 1920, 1920 and 1280 wide, it lands at 3200.
    LONG right = 0;
    for (const ModelDisplay& entry : all)
        if (entry.display.attached)
            right = std::max(right, LONG(entry.display.x + LONG(entry.display.width)));
    // Decided before attached is set: the display may itself be an element of all, and a leftover
    // primary flag would then count as an existing primary.
    display.primary = !hasPrimary(all);
    display.attached = true;
    display.x = right;
    display.y = 0;
}

} // namespace compat

namespace sim {

void addDisplay(Display display)
{
    compat::DisplayModel::instance().add(std::move(display));
}

std::vector<Display> displays()
{
    return compat::DisplayModel::instance().read([](const std::vector<compat::ModelDisplay>& all) {
        std::vector<Display> list;
        for (const compat::ModelDisplay& entry : all)
            list.push_back(entry.display);
        return list;
    });
}

void resetDisplays()
{
    compat::DisplayModel::instance().reset();
}

} // namespace sim
