#include "windows/DisplayLog.h"

// This build keeps no display log: the file is never opened, so nothing is written to it.

namespace Vonari {

bool openDisplayLog(const WideString&)
{
    return false;
}

void writeDisplayLog(const char*, const std::string&) {}

void logDisplayList(const char*, const std::string&) {}

} // namespace Vonari
