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
    // Held across each write, so that a sink is never replaced while a line is going to it.
    Mutex mutex;
    LogSink* sink GUARDED_BY(mutex) = nullptr;
};

LogState& logState()
{
    static LogState state;
    return state;
}

// The line with its newline.
void writeLine(LogStream stream, std::string_view line)
{
    LogState& state = logState();
    MutexLock lock(state.mutex);
    if (state.sink != nullptr) {
        state.sink->writeLine(stream, line.substr(0, line.size() - 1));
        return;
    }
    std::FILE* file = stream == LogStream::error ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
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
    if (line.size() < size_t(kLineCapacity)) {
        char text[kLineCapacity];
        line.copy(text, line.size());
        text[line.size()] = '\n';
        writeLine(stream, std::string_view(text, line.size() + 1));
        return;
    }
    std::string longText(line);
    longText.push_back('\n');
    writeLine(stream, longText);
}

void logBlankLine()
{
    writeLine(LogStream::output, "\n");
}

LogSink* setLogSink(LogSink* sink)
{
    LogState& state = logState();
    MutexLock lock(state.mutex);
    LogSink* const previous = state.sink;
    state.sink = sink;
    return previous;
}

} // namespace Vonari
