// The environment and the calendar: thin over the host's.

#include "Utf.h"

#include <errhandlingapi.h>
#include <processenv.h>
#include <sim/Calendar.h>
#include <time.h>
#include <winerror.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr int64_t kHostCalendar = INT64_MIN;
std::atomic<int64_t> calendarSeconds{kHostCalendar};

} // namespace

DWORD WINAPI GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size)
{
    const char* value = name != nullptr ? std::getenv(compat::toUtf8(name).c_str()) : nullptr;
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::u16string wide = compat::fromUtf8(value);
    if (buffer == nullptr || wide.size() >= size)
        return DWORD(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return DWORD(wide.size());
}

__time64_t _time64(__time64_t* destination)
{
    const int64_t set = calendarSeconds.load();
    const __time64_t now = set != kHostCalendar ? set : __time64_t(time(nullptr));
    if (destination != nullptr)
        *destination = now;
    return now;
}

namespace sim {

void setCalendarTime(int64_t seconds)
{
    calendarSeconds.store(seconds);
}

void resetCalendar()
{
    calendarSeconds.store(kHostCalendar);
}

} // namespace sim
