#pragma once

#include <string_view>

namespace Vonari {

// The process's two standard streams, which the log keeps apart.
enum class LogStream
{
    output,
    error,
};

// Where the log's lines go in place of the standard streams. Lines arrive one at a time, never
// two at once, from whichever thread logged them.
class LogSink
{
public:
    virtual ~LogSink() = default;

    // The line without its final newline; a message that spans lines keeps the newlines
    // inside it.
    virtual void writeLine(LogStream stream, std::string_view line) = 0;
};

} // namespace Vonari
