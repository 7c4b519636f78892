/*
 * Checks how a log line is laid out and what reaches the outputs. The table cases call formatLine
 * directly with fixed times, so their results are exact. The other log tests call initLog in a
 * fresh process, write lines, and read them back from the simulated debugger or from a file.
 * Starting the log writes a line of its own, so a test's lines begin at index 1.
 */
#include "LogRun.h"

#include "common/TrayLog.h"
#include "support/FreshProcess.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sim/Debugger.h>

#include <latch>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// One call of formatLine with the text "text", and the exact line it must give.
struct FormatCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    qint64 nanoseconds;
    int32_t level;
    const char* category;
    bool otherThread;
    const char* expected;
};

// The time fills nine places and the category nine, then come a star or a blank and one space:
// "tray" is followed by five blanks and the star when a worker writes. Neither field is cut:
// 123'456'789'000'000 ns takes the ten places of 123456.789, and "elevenchars" pushes the text to
// the right. Level 7 shows as E and a null category as a question mark.
constexpr FormatCase kFormatCases[] = {
    {"Trace", 0, TrayLog::Trace, "tray", false, "[    0.000] T tray       text"},
    {"Info", 1'234'000'000, TrayLog::Info, "tray", false, "[    1.234] I tray       text"},
    {"Warning", 1'234'000'000, TrayLog::Warning, "gfx", false, "[    1.234] W gfx        text"},
    {"Error", 1'234'000'000, TrayLog::Error, "crash", false, "[    1.234] E crash      text"},
    {"UnknownLevel", 1'234'000'000, 7, "tray", false, "[    1.234] E tray       text"},
    {"NullCategory", 1'234'000'000, TrayLog::Info, nullptr, false, "[    1.234] I ?          text"},
    {"FourLetters", 0, TrayLog::Info, "diag", false, "[    0.000] I diag       text"},
    {"NineLetters", 0, TrayLog::Info, "ninechars", false, "[    0.000] I ninechars  text"},
    {"ElevenLetters", 0, TrayLog::Info, "elevenchars", false, "[    0.000] I elevenchars  text"},
    {"ElevenLettersWorker", 0, TrayLog::Info, "elevenchars", true,
     "[    0.000] I elevenchars* text"},
    {"Worker", 1'234'000'000, TrayLog::Info, "tray", true, "[    1.234] I tray     * text"},
    {"LongRun", 123'456'789'000'000, TrayLog::Info, "tray", false,
     "[123456.789] I tray       text"},
};

class LineFormat : public testing::TestWithParam<FormatCase>
{
};

TEST_P(LineFormat, LaysOutTimeLevelCategoryThreadAndText)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(TrayLog::formatLine(c.nanoseconds, c.level, c.category, c.otherThread,
                                  QStringLiteral("text")),
              QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(TrayLog, LineFormat, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayLogLine, TextIsNeverTakenForAPlaceholder)
{
    // Chained QString::arg calls would also replace marks brought in by an earlier argument, so
    // both the category and the text carry some.
    EXPECT_EQ(TrayLog::formatLine(0, TrayLog::Info, "%2", false, QStringLiteral("100%1 %3")),
              QStringLiteral("[    0.000] I %2         100%1 %3"));
}

// Counts how often it is formatted.
struct Counted
{
    int* formatted;
};

QTextStream& operator<<(QTextStream& stream, const Counted& counted)
{
    // Counts through the pointer because the streamed object is a temporary that is gone when the
    // test looks.
    ++*counted.formatted;
    return stream << "counted";
}

TEST(TrayLogLine, DisabledTraceLineFormatsNothingAndWritesNothing)
{
    runInFreshProcess([] {
        sim::setDebuggerPresent(true);
        initLog({"--no-log-file"});
        int formatted = 0;
        {
            // The block ends the line's life before the count is read, so formatting put off until
            // its destructor would be seen too.
            TrayLog::Line line = TrayLog::trace("frame");
            EXPECT_EQ(line.stream(), nullptr);
            line << Counted{&formatted} << "skipped";
        }
        EXPECT_EQ(formatted, 0);
        TrayLog::info("tray") << Counted{&formatted};
        EXPECT_EQ(formatted, 1);
        EXPECT_NE(TrayLog::warning("tray").stream(), nullptr);
        EXPECT_NE(TrayLog::error("tray").stream(), nullptr);

        const QStringList lines = linesOfText(QString::fromStdU16String(sim::debugOutput()));
        // The start line, then info, warning and error; the trace line is missing altogether.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("I tray       counted"))) << lines[1].toStdString();
        EXPECT_TRUE(lines[2].contains(QStringLiteral("W tray"))) << lines[2].toStdString();
        EXPECT_TRUE(lines[3].contains(QStringLiteral("E tray"))) << lines[3].toStdString();
    });
}

TEST(TrayLogLine, VerboseLogWritesTraceLinesAndSections)
{
    runInFreshProcess([] {
        sim::setDebuggerPresent(true);
        initLog({"--no-log-file", "-v"});
        EXPECT_TRUE(TrayLog::isVerbose());
        EXPECT_FALSE(TrayLog::isDiagnose());
        TrayLog::trace("frame") << "swap " << 3;
        TrayLog::section(QStringLiteral("build"));
        const QStringList lines = linesOfText(QString::fromStdU16String(sim::debugOutput()));
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] T frame      swap 3")))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] I diag       ---- build ----")))
            << lines[2].toStdString();
    });
}

// Runs under the thread sanitizer too: workers write while the main thread does.
TEST(TrayLogLine, LinesFromManyThreadsStayWholeAndWorkersAreStarred)
{
    runInFreshProcess([] {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("threads.log"));
        initLog({"--log-file=" + path.toStdString()});
        constexpr int kWorkers = 4;
        constexpr int kLines = 200;
        // Four workers and the main thread make five arrivals. With a larger count than arrivals,
        // every thread would wait forever.
        std::latch start(kWorkers + 1); // every thread writes at once
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([w, &start] {
                start.arrive_and_wait();
                for (int i = 0; i < kLines; ++i)
                    TrayLog::info("work") << "worker " << w << " line " << i;
            });
        }
        start.arrive_and_wait();
        for (int i = 0; i < kLines; ++i)
            TrayLog::info("main") << "main line " << i;
        for (std::thread& worker : workers)
            worker.join();
        // The file is read while the log is still open, so the lines must be pushed out first.
        TrayLog::flush();

        const QStringList lines = linesOfFile(path);
        // The start line and 5 * 200 lines from the threads, 1001 in all: none lost, none split in
        // two.
        ASSERT_EQ(lines.size(), 1 + (kWorkers + 1) * kLines);
        // Anchored at both ends, so a line with pieces of two messages fails. The star is required
        // on worker lines and ruled out on those of the main thread.
        const QRegularExpression whole(QStringLiteral(
            R"(^\[ +\d+\.\d{3}\] I (?:work     \* worker \d line \d+|main       main line \d+)$)"));
        for (qsizetype i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(whole.match(lines[i]).hasMatch()) << lines[i].toStdString();
    });
}

} // namespace
} // namespace Vonari
