/*
 * Rations the restarts of a failing capture source and drops repeated failure lines. The time and
 * the last told cause are kept apart: a recovery clears the cause, not the time.
 */
#include "windows/RestartPacing.h"

#include "base/Clock.h"
#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace Vonari {

bool RestartPacing::due()
{
    const int64_t now = clock_.nowNs();
    if (lastRestartNs_ && now - *lastRestartNs_ < kIntervalNs)
        return false;
    // Only a granted restart moves the time: after one at 5.0 s, a call at 5.9 s is refused and
    // one at 6.0 s granted.
    lastRestartNs_ = now;
    return true;
}

void RestartPacing::report(const char* format, ...)
{
    char text[kCauseCapacity];
    std::va_list arguments;
    va_start(arguments, format);
    const bool formatted = std::vsnprintf(text, sizeof text, format, arguments) >= 0;
    va_end(arguments);
    if (!formatted)
        return;
    const std::string_view cause(text);
    repeating_ = cause == cause_;
    if (repeating_)
        return;
    cause_.assign(cause);
    logLine(LogStream::error, cause);
}

void RestartPacing::recovered()
{
    cause_.clear();
    repeating_ = false;
}

} // namespace Vonari
