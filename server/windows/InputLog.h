#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace Vonari {

// What reached the desktop this process stands in for, where input cannot be injected: one
// line per injector call, in the order the calls came, from every session. It keeps only the
// latest kCapacity lines, so that a server that runs for days does not grow without end. Any
// thread may use it.
class InputLog
{
public:
    static constexpr size_t kCapacity = 4096;

    void append(std::string line);
    // Oldest first.
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable Mutex mutex;
    std::deque<std::string> entries GUARDED_BY(mutex);
};

// The desktop's log, shared by every session's injector.
InputLog& desktopInputLog();

} // namespace Vonari
