// The machine's graphics infrastructure as tests see it.

#include "DisplayModel.h"
#include "OutputDesktop.h"

#include <sim/Dxgi.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace compat {
namespace {

// Finds a display's desktop image under the model's lock and returns a shared pointer, so the
// caller works on the image after the lock is released. The image stays alive even if the display
// is removed meanwhile.
std::shared_ptr<OutputDesktop> desktopOf(std::u16string_view deviceName)
{
    const std::shared_ptr<OutputDesktop> desktop = DisplayModel::instance().read(
        [deviceName](const std::vector<ModelDisplay>& displays) -> std::shared_ptr<OutputDesktop> {
            // The name must match exactly, including case; the first display in enumeration order
            // wins.
            const auto found = std::ranges::find(displays, deviceName, [](const ModelDisplay& e) {
                return std::u16string_view(e.display.deviceName);
            });
            return found == displays.end() ? nullptr : found->desktop;
        });
    // Thrown here for every function below, so none of them goes on with a null desktop.
    if (desktop == nullptr)
        throw std::invalid_argument("no display has that device name");
    return desktop;
}

} // namespace
} // namespace compat

namespace sim {

void presentDesktop(std::u16string_view deviceName, const DesktopPresent& present)
{
    compat::desktopOf(deviceName)->present(present);
}

void movePointer(std::u16string_view deviceName, POINT position)
{
    compat::desktopOf(deviceName)->movePointer(position);
}

void misreportMetadataSize(std::u16string_view deviceName, UINT bytes)
{
    compat::desktopOf(deviceName)->misreportMetadataSize(bytes);
}

void loseDesktopAccess(std::u16string_view deviceName)
{
    // The display keeps this same image object, unlike after a mode change, where the model gives
    // it a new one.
    compat::desktopOf(deviceName)->loseAccess();
}

std::vector<uint8_t> desktopPixels(std::u16string_view deviceName)
{
    return compat::desktopOf(deviceName)->pixels();
}

bool outputDuplicated(std::u16string_view deviceName)
{
    return compat::desktopOf(deviceName)->duplicated();
}

bool desktopFrameHeld(std::u16string_view deviceName)
{
    return compat::desktopOf(deviceName)->frameHeld();
}

} // namespace sim
