/*
 * Keeps text lines in a bounded queue behind one mutex; readers get a copy, so what they hold
 * stays the same while other threads append.
 */
#include "windows/InputLog.h"

#include "base/MutexLock.h"

#include <utility>

namespace Vonari {

void InputLog::append(std::string line)
{
    MutexLock lock(mutex);
    // The oldest line goes first, so the size never passes kCapacity.
    if (entries.size() == kCapacity)
        entries.pop_front();
    entries.push_back(std::move(line));
}

std::vector<std::string> InputLog::lines() const
{
    MutexLock lock(mutex);
    return {entries.begin(), entries.end()};
}

void InputLog::clear()
{
    MutexLock lock(mutex);
    entries.clear();
}

InputLog& desktopInputLog()
{
    static InputLog log;
    return log;
}

} // namespace Vonari
