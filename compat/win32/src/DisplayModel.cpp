#include "DisplayModel.h"

#include <wingdi.h>

#include <stdexcept>

namespace compat {

DisplayModel& DisplayModel::instance()
{
    static DisplayModel model;
    return model;
}

void DisplayModel::add(sim::Display display)
{
    // Room for the null in the records' fixed fields.
    constexpr size_t kNameRoom = sizeof(DISPLAY_DEVICEW::DeviceName) / sizeof(WCHAR) - 1;
    constexpr size_t kStringRoom = sizeof(DISPLAY_DEVICEW::DeviceString) / sizeof(WCHAR) - 1;
    if (display.deviceName.size() > kNameRoom || display.adapterString.size() > kStringRoom ||
        display.monitor.value_or(u"").size() > kStringRoom)
        throw std::invalid_argument("a display's name or description is too long");
    std::lock_guard guard(lock_);
    if (display.deviceName.empty()) {
        const std::string place = std::to_string(displays_.size() + 1);
        display.deviceName = u"\\\\.\\DISPLAY" + std::u16string(place.begin(), place.end());
    }
    nextMonitor_ += 0x10;
    displays_.push_back({std::move(display), reinterpret_cast<HMONITOR>(nextMonitor_)});
}

void DisplayModel::reset()
{
    std::lock_guard guard(lock_);
    displays_.clear();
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
