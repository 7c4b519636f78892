#pragma once

#include "windows/DisplayInfo.h"

#include <string>
#include <vector>

namespace Vonari {

// The system's display devices, in its enumeration order.
std::vector<DisplayInfo> listDisplays();

// Writes the display list to the display log under the tag: a line that counts the attached
// displays, headed "desktop " and the title, then one line per device.
void logDisplayList(const char* tag, const std::string& title);

} // namespace Vonari
