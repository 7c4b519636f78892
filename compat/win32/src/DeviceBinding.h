#pragma once

// The device tree's side of installing a driver: which present devices take a package.

#include <string>
#include <string_view>
#include <vector>

namespace compat {

// Gives every present device with that hardware id the service; the instance ids of the
// devices bound.
std::vector<std::u16string> bindPresentDevices(std::u16string_view hardwareId,
                                               std::u16string_view service);
// Clears the service of every device that names it.
void unbindService(std::u16string_view service);

} // namespace compat
