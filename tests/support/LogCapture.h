#pragma once

#include "base/LogSink.h"
#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Vonari {

// Takes the server's log lines, from every thread, for as long as it lives, and puts the
// previous sink back when it ends. Captures nest like scopes.
class LogCapture final : public LogSink
{
public:
    LogCapture();
    ~LogCapture() override;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What the stream would have received, byte for byte.
    std::string output() const;
    std::string errors() const;

    // The stream's lines so far, without their newlines.
    std::vector<std::string> lines(LogStream stream) const;
    // Whether a line on either stream holds the text.
    bool hasLine(std::string_view text) const;
    // The threads that logged a line holding the text.
    std::set<std::thread::id> threadsLogging(std::string_view text) const;

    void writeLine(LogStream stream, std::string_view line) override;

private:
    struct Line
    {
        LogStream stream;
        std::string text;
        std::thread::id thread;
    };

    std::string joined(LogStream stream) const;

    mutable Mutex mutex_;
    std::vector<Line> lines_ GUARDED_BY(mutex_);
    LogSink* const previous_;
};

} // namespace Vonari
