// The wall clock in UTC and its conversion to file times.

#include <errhandlingapi.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <chrono>

namespace {

// The years a SYSTEMTIME may hold; the lower one is also where file times begin.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;
// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kTicksBeforeUnixEpoch = 116444736000000000;
constexpr int64_t kTicksPerMillisecond = 10000;

} // namespace

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime)
{
    using namespace std::chrono;
    // Read once, so that the date and the time of day cannot fall on different sides of midnight.
    const auto now = system_clock::now();
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // What is left since midnight, cut down to whole milliseconds. The weekday below counts from
    // Sunday as 0, as SYSTEMTIME does.
    const hh_mm_ss time{duration_cast<milliseconds>(now - day)};
    *systemTime = SYSTEMTIME{WORD(int(date.year())),
                             WORD(unsigned(date.month())),
                             WORD(weekday{day}.c_encoding()),
                             WORD(unsigned(date.day())),
                             WORD(time.hours().count()),
                             WORD(time.minutes().count()),
                             WORD(time.seconds().count()),
                             WORD(time.subseconds().count())};
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime)
{
    using namespace std::chrono;
    if (systemTime == nullptr || fileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *systemTime;
    const year_month_day date{year(t.wYear), month(t.wMonth), day(t.wDay)};
    // date.ok() turns down days such as 30 February. The lower year limit also keeps the tick sum
    // from going negative before its cast to unsigned. The day of the week is not looked at.
    if (t.wYear < kFirstYear || t.wYear > kLastYear || !date.ok() || t.wHour > 23
        || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Negative before 1970. The start of 1601 is -11644473600000 ms, which times 10000 cancels the
    // offset and gives tick 0.
    const milliseconds sinceUnix = sys_days(date).time_since_epoch() + hours(t.wHour)
                                   + minutes(t.wMinute) + seconds(t.wSecond)
                                   + milliseconds(t.wMilliseconds);
    const auto ticks =
        uint64_t(kTicksBeforeUnixEpoch + sinceUnix.count() * kTicksPerMillisecond);
    // The cast keeps the low 32 bits; the shift below brings down the high ones.
    fileTime->dwLowDateTime = DWORD(ticks);
    fileTime->dwHighDateTime = DWORD(ticks >> 32);
    return TRUE;
}
