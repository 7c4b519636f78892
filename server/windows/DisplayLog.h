#pragma once

#include "base/WideString.h"

#include <string>

namespace Vonari {

// The per-run log of everything the server does to the PC's displays.

// Opens (replacing) the log file; false when it cannot be opened.
bool openDisplayLog(const WideString& path);

// Writes one line under the tag.
void writeDisplayLog(const char* tag, const std::string& text);

// Writes the display list under the tag, headed by the title.
void logDisplayList(const char* tag, const std::string& title);

} // namespace Vonari
