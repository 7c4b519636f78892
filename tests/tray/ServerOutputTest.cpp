/*
 * Feeds bytes to ServerOutput and checks the lines it hands back: their kind, text, raw bytes and
 * whether they are to be echoed. A table sorts single lines by prefix, and the other tests cut the
 * input at different places. That shows how the three calls share the work: append() returns the
 * lines a line feed has ended, pending() holds the rest, and finish() gives up that rest at the
 * end of the output. A last test sets a small cap on the length of a line.
 */
#include "app/ServerOutput.h"

#include "support/LogCapture.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

using Kind = ServerOutput::Kind;

// A line as the splitter gives it, in a form a failure prints.
std::string describe(const ServerOutput::Line& line)
{
    return std::to_string(int(line.kind)) + (line.echoed ? " echoed " : " quiet ")
         + line.text.toStdString() + " | " + line.raw.toStdString();
}

// Lets one EXPECT_EQ compare a whole list, its size and order included.
std::vector<std::string> describe(const QList<ServerOutput::Line>& lines)
{
    std::vector<std::string> described;
    for (const ServerOutput::Line& line : lines)
        described.push_back(describe(line));
    return described;
}

struct RouteCase
{
    // Ends up in the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    // Holds no line feed: the test adds it, and one in here would give two lines and fail the size
    // check.
    const char* raw;
    Kind kind;
    // The CAPTURE_ kinds lose their prefix here, so "CAPTURE_INFO:gdi" would give "gdi", while the
    // debug event and the display trace keep theirs.
    const char* text;
    bool echoed;
};

const RouteCase kRouteCases[] = {
    {"DebugEvent", "DEBUG_EVENT:poll|1|0", Kind::DebugEvent, "DEBUG_EVENT:poll|1|0", false},
    {"DisplayTrace", "DISPLAY_TRACE:1|7|server|stored", Kind::DisplayTrace,
     "DISPLAY_TRACE:1|7|server|stored", true},
    {"CaptureInfo", "CAPTURE_INFO:dda 1920x1080", Kind::CaptureInfo, "dda 1920x1080", false},
    {"CaptureSurface", "CAPTURE_SURFACE:1920x1080", Kind::CaptureSurface, "1920x1080", false},
    // The prefix is matched on the trimmed line, and the raw line is echoed as it came.
    {"TraceWithBlanks", "  DISPLAY_TRACE:1|7 \r", Kind::DisplayTrace, "DISPLAY_TRACE:1|7", true},
    {"CaptureInfoEmpty", "CAPTURE_INFO:", Kind::CaptureInfo, "", false},
    {"LowerCasePrefix", "capture_info:dda", Kind::Plain, "capture_info:dda", true},
    {"Progress", "[Server] started server on port 5901", Kind::Plain,
     "[Server] started server on port 5901", true},
    {"Empty", "", Kind::Plain, "", true},
};

class ServerOutputRoutes : public testing::TestWithParam<RouteCase>
{
};

TEST_P(ServerOutputRoutes, SortEachLineByItsPrefix)
{
    const RouteCase& c = GetParam();
    ServerOutput output;
    // The added line feed ends the line, so it is given at once without finish(), and the empty
    // row still makes one line.
    const QList<ServerOutput::Line> lines = output.append(QByteArray(c.raw) + '\n');
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].kind, c.kind);
    EXPECT_EQ(lines[0].text, QString::fromUtf8(c.text));
    EXPECT_EQ(lines[0].raw, QByteArray(c.raw));
    EXPECT_EQ(lines[0].echoed, c.echoed);
}

INSTANTIATE_TEST_SUITE_P(Server, ServerOutputRoutes, testing::ValuesIn(kRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerOutput, GivesTheSameLinesHoweverTheReadsSplitThem)
{
    // One cut falls between the two bytes of the last letter of "plain \xC3\xA9" and another
    // between the \r and the \n, so neither may be settled before the rest has come.
    const QByteArray text = "DISPLAY_TRACE:1|7|server|stored\nplain \xC3\xA9\r\nCAPTURE_INFO:gdi\n";
    ServerOutput whole;
    const std::vector<std::string> expected = describe(whole.append(text));
    ASSERT_EQ(expected.size(), 3u);
    // Both ends are included: a cut at 0 or at text.size() makes one of the two reads empty, which
    // must not add or lose a line.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        ServerOutput output;
        QList<ServerOutput::Line> lines = output.append(text.first(cut));
        lines += output.append(text.sliced(cut));
        EXPECT_EQ(describe(lines), expected);
        EXPECT_TRUE(output.pending().isEmpty());
    }
}

TEST(ServerOutput, KeepsAPartialLastLineUntilItsLineFeedOrTheEnd)
{
    ServerOutput output;
    const QList<ServerOutput::Line> first = output.append("one\ntwo\nDISPLAY_TR");
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].raw, "one");
    EXPECT_EQ(first[1].raw, "two");
    EXPECT_EQ(output.pending(), "DISPLAY_TR");

    const QList<ServerOutput::Line> second = output.append("ACE:1|7");
    // These bytes bring no line feed, so they join the held ones: "DISPLAY_TR" and "ACE:1|7".
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(output.pending(), "DISPLAY_TRACE:1|7");

    // The prefix came in two reads, and the kind is still found, since the joined line is what
    // gets sorted.
    const QList<ServerOutput::Line> last = output.finish();
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].kind, Kind::DisplayTrace);
    EXPECT_EQ(last[0].raw, "DISPLAY_TRACE:1|7");
    EXPECT_TRUE(output.pending().isEmpty());
    EXPECT_TRUE(output.finish().isEmpty());
}

// An unfinished line past the cap at the end of the output is no line, and the next output
// starts afresh.
TEST(ServerOutput, AnUnfinishedLineOverTheCapIsNotGivenAtTheEnd)
{
    LogCapture log;
    ServerOutput output(8);
    // Nine bytes against a cap of 8, one too many.
    EXPECT_TRUE(output.append("123456789").isEmpty());
    EXPECT_TRUE(output.finish().isEmpty());
    EXPECT_EQ(log.errors(), "[tray] a line over 8 bytes on the server's standard output; dropped it\n");
    const QList<ServerOutput::Line> next = output.append("ok\n");
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].raw, "ok");
}

} // namespace
} // namespace Vonari
