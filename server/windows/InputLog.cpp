#include "windows/InputLog.h"

#include <utility>

namespace Vonari {

void InputLog::append(std::string line)
{
    std::lock_guard lock(mutex);
    if (entries.size() == kCapacity)
        entries.pop_front();
    entries.push_back(std::move(line));
}

std::vector<std::string> InputLog::lines() const
{
    std::lock_guard lock(mutex);
    return {entries.begin(), entries.end()};
}

void InputLog::clear()
{
    std::lock_guard lock(mutex);
    entries.clear();
}

InputLog& desktopInputLog()
{
    static InputLog log;
    return log;
}

} // namespace Vonari
