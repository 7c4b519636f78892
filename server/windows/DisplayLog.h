#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "base/WideString.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace Vonari {

// The per-run log of everything the server does to the PC's displays. Every line goes to
// standard error, and to the file as well once one is open. Any thread may write; one lock
// keeps a line's two writes and an opening together, so that lines never interleave and both
// outputs hold them in the same order.
class DisplayLog
{
public:
    // Seconds count from now until a file is opened, and from its opening after that.
    explicit DisplayLog(Clock& clock);

    DisplayLog(const DisplayLog&) = delete;
    DisplayLog& operator=(const DisplayLog&) = delete;

    // Closes the file open before, then opens the path, replacing what is there and shared for
    // reading and writing with other processes; false, with no file open, when it cannot.
    bool open(const WideString& path);
    // One line under the tag (null or empty: none); lines in the file end in CR LF on every
    // platform.
    void write(const char* tag, std::string_view text);

    // The process's log, on the steady clock; closed until openDisplayLog.
    static DisplayLog& process();

private:
    struct FileCloser
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    Clock& clock_;
    // Read without the lock, as each line is built outside it.
    std::atomic<int64_t> originNs_;
    Mutex mutex_;
    std::unique_ptr<std::FILE, FileCloser> file_ GUARDED_BY(mutex_);
};

// A line as the log writes it, without its line end: the seconds as "[%9.3f] ", the tag ("?"
// for none), spaces until those two make 22 characters, then the text.
std::string displayLogLine(int64_t elapsedNs, const char* tag, std::string_view text);

// The process's log (DisplayLog::process()).
bool openDisplayLog(const WideString& path);
void writeDisplayLog(const char* tag, const std::string& text);
// "---- title ----" under the tag "---".
void logSectionHeader(const std::string& title);
// Whether writers write their verbose lines; on for the whole run.
bool displayLogVerbose();

} // namespace Vonari
