#pragma once

#include <optional>

namespace compat {

// Whether the notification area of the X display named by DISPLAY is drawn light: the mean
// brightness of the panel that holds the system tray selection of the display's first screen.
// None without a display, without a system tray, or when its panel cannot be read.
std::optional<bool> hostNotificationAreaLight();

} // namespace compat
