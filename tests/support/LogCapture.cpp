/*
 * Takes the place of the log sink while it lives, and keeps each line with its stream and the
 * thread that wrote it. The mutex lets threads log while a test reads, and readers get copies. The
 * destructor restores the sink it replaced, so nested captures must end in reverse order.
 */
#include "support/LogCapture.h"

#include "base/Log.h"
#include "base/MutexLock.h"

namespace Vonari {

LogCapture::LogCapture()
    : previous_(setLogSink(this))
{
}

LogCapture::~LogCapture()
{
    setLogSink(previous_);
}

std::string LogCapture::output() const
{
    return joined(LogStream::output);
}

std::string LogCapture::errors() const
{
    return joined(LogStream::error);
}

std::vector<std::string> LogCapture::lines(LogStream stream) const
{
    MutexLock lock(mutex_);
    std::vector<std::string> texts;
    for (const Line& line : lines_) {
        if (line.stream == stream)
            texts.push_back(line.text);
    }
    return texts;
}

bool LogCapture::hasLine(std::string_view text) const
{
    MutexLock lock(mutex_);
    for (const Line& line : lines_) {
        // Matches any part of a line, not only the whole of it.
        if (line.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::set<std::thread::id> LogCapture::threadsLogging(std::string_view text) const
{
    MutexLock lock(mutex_);
    std::set<std::thread::id> threads;
    for (const Line& line : lines_) {
        if (line.text.find(text) != std::string::npos)
            threads.insert(line.thread);
    }
    return threads;
}

void LogCapture::writeLine(LogStream stream, std::string_view line)
{
    MutexLock lock(mutex_);
    // Copies the text, since the view need not outlive the call.
    lines_.push_back({stream, std::string(line), std::this_thread::get_id()});
}

std::string LogCapture::joined(LogStream stream) const
{
    MutexLock lock(mutex_);
    std::string text;
    for (const Line& line : lines_) {
        // Lines "a" and "b" give "a\nb\n".
        if (line.stream == stream)
            text.append(line.text).push_back('\n');
    }
    return text;
}

} // namespace Vonari
