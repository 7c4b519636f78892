#pragma once

#include <optional>
#include <sstream>

namespace Vonari {

// One line of the display log, streamed into and written under its tag when it goes out of
// scope. A muted line has no text to build: what is streamed into it is dropped unformatted,
// and a writer tests muted() to skip working its text out at all.
class DisplayLogLine
{
public:
    // The tag must outlive the line; a string literal does.
    explicit DisplayLogLine(const char* tag, bool muted = false);
    ~DisplayLogLine();

    DisplayLogLine(const DisplayLogLine&) = delete;
    DisplayLogLine& operator=(const DisplayLogLine&) = delete;

    bool muted() const { return !text_.has_value(); }

    template <typename Value>
    DisplayLogLine& operator<<(const Value& value)
    {
        if (text_)
            *text_ << value;
        return *this;
    }

private:
    const char* const tag_;
    std::optional<std::ostringstream> text_;
};

} // namespace Vonari
