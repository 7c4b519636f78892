#include "base/Log.h"

#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "base/ThreadAnnotations.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace Vonari {

namespace {

// Room for the longest line the server prints; a longer one takes the heap.
constexpr int kLineCapacity = 1024;

struct LogState
{
    // Held across each line given to the sink, so that a sink is never replaced while a line is
    // going to it.
    Mutex sinkMutex;
    LogSink* sink GUARDED_BY(sinkMutex) = nullptr;
    // One for each standard stream, held across writing and flushing a line: a stream whose
    // reader stopped reading holds back only its own lines.
    Mutex outputMutex;
    Mutex errorMutex;
};

LogState& logState()
{
    static LogState state;
    return state;
}

enum class Waiting
{
    wait,
    never,
};

// A lock that is held, or, when it would have to wait and must not, not taken.
class SCOPED_CAPABILITY LineLock
{
public:
    LineLock(Mutex& mutex, Waiting waiting) ACQUIRE(mutex)
        : mutex_(mutex)
        , held_(waiting == Waiting::wait || mutex.tryLock())
    {
        if (waiting == Waiting::wait)
            mutex_.lock();
    }
    ~LineLock() RELEASE()
    {
        if (held_)
            mutex_.unlock();
    }

    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

    bool held() const { return held_; }

private:
    Mutex& mutex_;
    const bool held_;
};

// The line with its newline; false when it was left out rather than wait.
bool writeLine(LogStream stream, std::string_view line, Waiting waiting = Waiting::wait)
{
    LogState& state = logState();
    {
        LineLock lock(state.sinkMutex, waiting);
        if (!lock.held())
            return false;
        if (state.sink != nullptr) {
            state.sink->writeLine(stream, line.substr(0, line.size() - 1));
            return true;
        }
    }
    const bool error = stream == LogStream::error;
    LineLock lock(error ? state.errorMutex : state.outputMutex, waiting);
    if (!lock.held())
        return false;
    std::FILE* file = error ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
    return true;
}

void formatLine(LogStream stream, const char* format, std::va_list arguments)
    __attribute__((format(printf, 2, 0)));

void formatLine(LogStream stream, const char* format, std::va_list arguments)
{
    std::va_list again;
    va_copy(again, arguments);
    char text[kLineCapacity];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length >= 0 && length + 1 < kLineCapacity) {
        text[length] = '\n';
        writeLine(stream, std::string_view(text, size_t(length) + 1));
    } else if (length >= 0) {
        // The formatting's closing null falls on the last place, where the newline goes.
        std::string longText(size_t(length) + 1, '\0');
        std::vsnprintf(longText.data(), longText.size(), format, again);
        longText.back() = '\n';
        writeLine(stream, longText);
    }
    va_end(again);
}

// The line and its newline in one piece, on the stack when it fits.
bool writeWholeLine(LogStream stream, std::string_view line, Waiting waiting)
{
    if (line.size() < size_t(kLineCapacity)) {
        char text[kLineCapacity];
        line.copy(text, line.size());
        text[line.size()] = '\n';
        return writeLine(stream, std::string_view(text, line.size() + 1), waiting);
    }
    std::string longText(line);
    longText.push_back('\n');
    return writeLine(stream, longText, waiting);
}

} // namespace

void logOutput(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    formatLine(LogStream::output, format, arguments);
    va_end(arguments);
}

void logError(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    formatLine(LogStream::error, format, arguments);
    va_end(arguments);
}

void logLine(LogStream stream, std::string_view line)
{
    writeWholeLine(stream, line, Waiting::wait);
}

bool logLineWithoutWaiting(LogStream stream, std::string_view line)
{
    return writeWholeLine(stream, line, Waiting::never);
}

void logBlankLine()
{
    writeLine(LogStream::output, "\n");
}

LogSink* setLogSink(LogSink* sink)
{
    LogState& state = logState();
    MutexLock lock(state.sinkMutex);
    LogSink* const previous = state.sink;
    state.sink = sink;
    return previous;
}

} // namespace Vonari
