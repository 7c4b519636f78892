/*
 * Checks the layout of a log line and the two outputs it goes to, a file and standard error. The
 * fixture gives each test its own folder, a clock moved by hand and a capture, so times and bytes
 * can be compared exactly. Opening a file restarts the seconds and replaces both the former file
 * and old contents. The last test writes from several threads and requires both outputs to agree
 * line by line.
 */
#include "windows/DisplayLog.h"

#include "base/WideText.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

using namespace std::chrono_literals;

TEST(DisplayLogLine, SecondsAndTagFillTwentyTwoColumnsBeforeTheText)
{
    struct Row
    {
        int64_t elapsedNs;
        const char* tag;
        const char* line;
    };
    // Seconds are rounded to milliseconds, so 999,999,999 ns reads 1.000. The prefix has 12
    // columns and the tag fills up to 22: nine letters leave one space, ten leave none, and longer
    // tags push the text on uncut. A null or empty tag becomes a question mark.
    const Row rows[] = {
        {0, nullptr, "[    0.000] ?         text"},
        {0, "", "[    0.000] ?         text"},
        {500'000'000, "---", "[    0.500] ---       text"},
        {999'999'999, "display", "[    1.000] display   text"},
        {12'345'000'000, "ninechars", "[   12.345] ninechars text"},
        {1'000'000, "tenletters", "[    0.001] tenletterstext"},
        {0, "twelveletter", "[    0.000] twelvelettertext"},
        // From 100,000 seconds the prefix grows and the padding shrinks to match.
        {100'000'000'000'000, nullptr, "[100000.000] ?        text"},
        {123'456'789'000'000, "display", "[123456.789] display  text"},
        {100'000'000'000'000, "ninechars", "[100000.000] ninecharstext"},
        {100'000'000'000'000, "tenletters", "[100000.000] tenletterstext"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(displayLogLine(row.elapsedNs, row.tag, "text"), row.line) << row.line;
}

class DisplayLogFile : public testing::Test
{
protected:
    WideString path(const char* name) const
    {
        return toWideString(folder.filePath(QString::fromUtf8(name)));
    }

    QByteArray bytes(const char* name) const
    {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        // The marker keeps a file that can't be opened apart from an empty one. Reading without
        // text mode keeps the CR LF endings visible.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Members are destroyed in reverse order, so the log goes first, while its clock still exists
    // and before the folder is removed.
    QTemporaryDir folder;
    ManualClock clock;
    LogCapture console;
    DisplayLog log{clock};
};

TEST_F(DisplayLogFile, ALineBeforeTheFileIsOpenGoesOnlyToStandardError)
{
    clock.advance(3s);
    log.write("diag", "early");
    ASSERT_TRUE(log.open(path("run.log")));
    // The early line isn't written to the file afterwards. Its 3.000 seconds count from the log's
    // construction, as no file had been opened yet.
    EXPECT_EQ(bytes("run.log"), QByteArray());
    EXPECT_EQ(console.errors(), "[    3.000] diag      early\n");
}

TEST_F(DisplayLogFile, EachOpeningReplacesTheFileAndStartsTheSecondsAgain)
{
    ASSERT_TRUE(log.open(path("first.log")));
    clock.advance(2500ms);
    log.write("display", "one");
    ASSERT_TRUE(log.open(path("second.log")));
    clock.advance(1ms);
    log.write("display", "two");
    // Each line ends in CR LF in the file, and in a bare newline on standard error.
    EXPECT_EQ(bytes("first.log"), "[    2.500] display   one\r\n")
        << "closed when the second opened";
    EXPECT_EQ(bytes("second.log"), "[    0.001] display   two\r\n");
    EXPECT_EQ(console.errors(), "[    2.500] display   one\n[    0.001] display   two\n");

    ASSERT_TRUE(log.open(path("first.log")));
    log.write("lid", "three");
    EXPECT_EQ(bytes("first.log"), "[    0.000] lid       three\r\n") << "truncated";
}

TEST_F(DisplayLogFile, APathThatCannotBeOpenedLeavesTheLogWithoutAFile)
{
    ASSERT_TRUE(log.open(path("open.log")));
    log.write("diag", "before");
    EXPECT_FALSE(log.open(path("missing/folder/run.log")));
    log.write("diag", "after");
    // The failed opening has also closed the former file, so "after" is missing here and shows up
    // on standard error alone.
    EXPECT_EQ(bytes("open.log"), "[    0.000] diag      before\r\n");
    EXPECT_EQ(console.lines(LogStream::error).back(), "[    0.000] diag      after");
}

// Long lines from several threads at once: each arrives whole, and both outputs hold the
// lines in one order.
TEST_F(DisplayLogFile, LinesFromManyThreadsNeverInterleave)
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    ASSERT_TRUE(log.open(path("busy.log")));
    // The clock never moves in this test, so all 800 lines carry time 0 and can be built in
    // advance. A set is used because the order between threads isn't fixed.
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesEach; ++i)
            expected.insert(displayLogLine(0, "display", std::string(300, char('a' + t)) +
                                                             " line " + std::to_string(i)));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kLinesEach; ++i)
                log.write("display", std::string(300, char('a' + t)) + " line " +
                                         std::to_string(i));
        });
    for (std::thread& writer : writers)
        writer.join();

    std::vector<std::string> fileLines;
    const QByteArray file = bytes("busy.log");
    // The split leaves an empty piece after the last newline, which is skipped.
    for (const QByteArray& line : file.split('\n'))
        if (!line.isEmpty()) {
            ASSERT_TRUE(line.endsWith('\r'));
            fileLines.push_back(line.chopped(1).toStdString());
        }
    // Compared before the sets, which would hide a line written twice.
    EXPECT_EQ(fileLines.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(fileLines.begin(), fileLines.end()), expected);
    // Compares in order, so a line must reach both outputs before another thread's line gets
    // between them.
    EXPECT_EQ(console.lines(LogStream::error), fileLines);
}

} // namespace
} // namespace Vonari
