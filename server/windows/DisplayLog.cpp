#include "windows/DisplayLog.h"

#include "base/Log.h"
#include "base/MutexLock.h"

#include <share.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>

namespace Vonari {

namespace {

// Prefix and tag together take at least this many characters.
constexpr size_t kTagColumnEnd = 22;
constexpr int kPrefixCapacity = 48;

} // namespace

DisplayLog::DisplayLog(Clock& clock)
    : clock_(clock), originNs_(clock.nowNs())
{
}

bool DisplayLog::open(const WideString& path)
{
    MutexLock lock(mutex_);
    file_.reset();
    // Binary, so that the CR LF line ends are written as they stand on every platform.
    file_.reset(_wfsopen(path.c_str(), W("wb"), _SH_DENYNO));
    if (file_ == nullptr)
        return false;
    originNs_.store(clock_.nowNs());
    return true;
}

void DisplayLog::write(const char* tag, std::string_view text)
{
    // The origin first: read after the time, a reopening between the two would make the
    // seconds negative.
    const int64_t originNs = originNs_.load();
    const std::string line = displayLogLine(clock_.nowNs() - originNs, tag, text);
    MutexLock lock(mutex_);
    if (file_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), file_.get());
        std::fwrite("\r\n", 1, 2, file_.get());
        std::fflush(file_.get());
    }
    // Narrow, as the rest of the server writes standard error.
    logLine(LogStream::error, line);
}

DisplayLog& DisplayLog::process()
{
    static DisplayLog log(Clock::steady());
    return log;
}

std::string displayLogLine(int64_t elapsedNs, const char* tag, std::string_view text)
{
    char prefix[kPrefixCapacity];
    const int prefixLength =
        std::snprintf(prefix, sizeof prefix, "[%9.3f] ", double(elapsedNs) / 1e9);
    const std::string_view shownTag = tag != nullptr && tag[0] != '\0' ? tag : "?";
    std::string line(prefix, size_t(std::max(prefixLength, 0)));
    line += shownTag;
    if (line.size() < kTagColumnEnd)
        line.append(kTagColumnEnd - line.size(), ' ');
    line += text;
    return line;
}

bool openDisplayLog(const WideString& path)
{
    return DisplayLog::process().open(path);
}

void writeDisplayLog(const char* tag, const std::string& text)
{
    DisplayLog::process().write(tag, text);
}

void logSectionHeader(const std::string& title)
{
    writeDisplayLog("---", "---- " + title + " ----");
}

bool displayLogVerbose()
{
    return true;
}

} // namespace Vonari
