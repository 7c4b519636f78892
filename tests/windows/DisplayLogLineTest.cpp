/*
 * Checks that values streamed into a log line are gathered and written as one line when the object
 * is destroyed, and that a muted line neither formats nor writes. Costly counts its own
 * formatting, and LogCapture shows what reached standard error.
 */
#include "windows/DisplayLogLine.h"

#include "support/LogCapture.h"
#include "windows/DisplayLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

namespace Vonari {
namespace {

// Counts how often it is formatted.
struct Costly
{
    int* formatted;
};

// The count goes through a pointer because the stream operator gets a const object, often a
// temporary.
std::ostream& operator<<(std::ostream& stream, const Costly& costly)
{
    ++*costly.formatted;
    return stream << "costly";
}

// The process's log has no file in this test binary; its lines reach standard error.
TEST(DisplayLogLineWriter, TheStreamedTextBecomesOneLineUnderTheTagWhenTheLineEnds)
{
    LogCapture console;
    int formatted = 0;
    {
        DisplayLogLine line("display");
        EXPECT_FALSE(line.muted());
        line << "mode " << 1920 << 'x' << 1080 << ' ' << Costly{&formatted};
        EXPECT_TRUE(console.errors().empty()) << "nothing before the line ends";
    }
    EXPECT_EQ(formatted, 1);
    const std::vector<std::string> lines = console.lines(LogStream::error);
    ASSERT_EQ(lines.size(), 1u);
    // The time comes from a running clock, so a pattern matches it; the tag is padded to ten
    // columns.
    const std::regex expected(R"(\[ +\d+\.\d{3}\] display   mode 1920x1080 costly)");
    EXPECT_TRUE(std::regex_match(lines[0], expected)) << lines[0];
}

TEST(DisplayLogLineWriter, AMutedLineFormatsNothingAndWritesNothing)
{
    LogCapture console;
    int formatted = 0;
    {
        DisplayLogLine line("topology", true);
        EXPECT_TRUE(line.muted());
        line << "hidden " << Costly{&formatted};
    }
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(console.errors().empty());
}

TEST(DisplayLogLineWriter, ASectionHeaderStandsUnderItsOwnTag)
{
    LogCapture console;
    logSectionHeader("apply");
    const std::string line = console.lines(LogStream::error).at(0);
    // Skips the 12 columns of the time prefix; "---" is the tag, padded like the others.
    EXPECT_EQ(line.substr(12), "---       ---- apply ----") << line;
    EXPECT_TRUE(displayLogVerbose());
}

} // namespace
} // namespace Vonari
