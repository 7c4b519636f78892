/*
 * Starts the tray log under many switches and surroundings and reads back the places it can write
 * to: a file, standard error, a console and the debugger. A table case prepares a temporary
 * folder, the environment and standard error, calls initLog(), flushes, writes one more line and
 * compares what arrived with its expected columns. The rotation tests fill a folder with older
 * logs and look at what is left after a new log has started. The cases run in processes of their
 * own, because the environment and standard error belong to a whole process.
 */
#include "LogRun.h"

#include "common/TrayLog.h"
#include "support/FreshProcess.h"
#include "support/StandardErrorSwap.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <consoleapi3.h>
#include <sim/Console.h>
#include <sim/Debugger.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Vonari {
namespace {

// Where the log file is expected to be; None means that no file is made.
enum class FileAt { LocalAppData, TempFolder, LogDir, GivenFile, None };
enum class StandardError { Open, Closed };
enum class Console { None, Parent };

struct InitCase
{
    const char* name;
    std::vector<std::string> arguments; // "{tmp}" stands for the case's folder
    // When false, the variable is set to an empty text, which has to count as no folder.
    bool localAppDataSet;
    StandardError standardError;
    // Parent offers a console of the parent process, which "--log-console" can attach to.
    Console console;
    bool debugger;
    const char* rulesBefore; // null: unset
    // What init makes of it.
    FileAt file;
    bool toStderr; // on standard error, or on the console once attached
    // True with a debugger present, and also when neither standard error nor a console can take
    // the lines, so that they are not lost.
    bool toDebugger;
    bool verbose;
    // "--diagnose" turns on verbose as well, while "--verbose" leaves this off.
    bool diagnose;
    // What QT_LOGGING_RULES holds afterwards; null means it is still unset.
    const char* rulesAfter;
};

// What a verbose log puts into QT_LOGGING_RULES when it is unset. Rules that were given beforehand
// are kept as they are.
constexpr char kVerboseRules[] =
    "qt.rhi.*=true\nqt.scenegraph.*=true\nqt.qpa.backingstore=true\nqt.quick.dirty=false";
constexpr auto Open = StandardError::Open;
constexpr auto Closed = StandardError::Closed;

// TempFolderWithoutLocalAppData and NoUsableFolder have the same inputs. They differ in the
// expected file, from which the test decides whether to create the temporary folder.
// "--no-log-file" wins over "--log-file" when both are given.
const InitCase kInitCases[] = {
    {"Defaults", {}, true, Open, Console::None, false, nullptr,
     FileAt::LocalAppData, true, false, false, false, nullptr},
    {"TempFolderWithoutLocalAppData", {}, false, Open, Console::None, false, nullptr,
     FileAt::TempFolder, true, false, false, false, nullptr},
    {"NoUsableFolder", {}, false, Open, Console::None, false, nullptr, FileAt::None, true,
     false, false, false, nullptr},
    {"LogDir", {"--log-dir={tmp}/logs/deeper"}, true, Open, Console::None, false, nullptr,
     FileAt::LogDir, true, false, false, false, nullptr},
    {"LogFile", {"--log-file={tmp}/given.log"}, true, Open, Console::None, false, nullptr,
     FileAt::GivenFile, true, false, false, false, nullptr},
    {"LogFileInMissingFolder", {"--log-file={tmp}/absent/given.log"}, true, Open,
     Console::None, false, nullptr, FileAt::None, true, false, false, false, nullptr},
    {"NoLogFileOverLogFile", {"--no-log-file", "--log-file={tmp}/given.log"}, true, Open,
     Console::None, false, nullptr, FileAt::None, true, false, false, false, nullptr},
    {"Diagnose", {"--diagnose"}, true, Open, Console::None, false, nullptr,
     FileAt::LocalAppData, true, false, true, true, kVerboseRules},
    {"VerboseKeepsGivenRules", {"--verbose"}, true, Open, Console::None, false,
     "custom.rule=true", FileAt::LocalAppData, true, false, true, false, "custom.rule=true"},
    {"ShortVerbose", {"-v"}, true, Open, Console::None, false, nullptr,
     FileAt::LocalAppData, true, false, true, false, kVerboseRules},
    {"StandardErrorClosed", {}, true, Closed, Console::None, false, nullptr,
     FileAt::LocalAppData, false, true, false, false, nullptr},
    {"LogConsoleWithoutConsole", {"--log-console"}, true, Closed, Console::None, false, nullptr,
     FileAt::LocalAppData, false, true, false, false, nullptr},
    {"LogConsoleAttaches", {"--log-console"}, true, Closed, Console::Parent, false, nullptr,
     FileAt::LocalAppData, true, false, false, false, nullptr},
    {"LogConsoleNotNeeded", {"--log-console"}, true, Open, Console::Parent, false, nullptr,
     FileAt::LocalAppData, true, false, false, false, nullptr},
    {"DebuggerPresent", {}, true, Open, Console::None, true, nullptr,
     FileAt::LocalAppData, true, true, false, false, nullptr},
};

class TrayLogInit : public testing::TestWithParam<InitCase>
{
};

// Replaces the first marker alone, which is enough as no argument in the table has two. A text
// without a marker comes back unchanged.
std::string withFolder(std::string text, const QString& folder)
{
    const std::string marker = "{tmp}";
    if (const size_t at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), folder.toStdString());
    return text;
}

// Every log file under the folder.
QStringList logFiles(const QString& folder)
{
    QStringList files;
    // Subfolders are searched too, so a log that was put in the wrong place is found and fails the
    // check of the folder.
    QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QString text(const QString& path)
{
    return linesOfFile(path).join(u'\n');
}

TEST_P(TrayLogInit, OpensTheOutputsTheSwitchesAsk)
{
    const InitCase& c = GetParam();
    runInFreshProcess([&c] {
        QTemporaryDir temporary;
        const QString tmp = temporary.path();
        const QString stderrFile = tmp + QStringLiteral("/stderr.txt");
        const QString consoleFile = tmp + QStringLiteral("/console.txt");
        // This and the other variables have to be set before initLog(), which reads its
        // surroundings as it starts.
        setenv("LOCALAPPDATA", c.localAppDataSet ? qPrintable(tmp + "/appdata") : "", 1);
        // The system's temporary folder is named by TMPDIR here, and only when it exists.
        if (c.file != FileAt::None)
            QDir().mkpath(tmp + "/temp");
        setenv("TMPDIR", qPrintable(tmp + "/temp"), 1);
        // The process may have inherited the variable, so a row with null has to remove it and not
        // just leave it alone.
        if (c.rulesBefore != nullptr)
            setenv("QT_LOGGING_RULES", c.rulesBefore, 1);
        else
            unsetenv("QT_LOGGING_RULES");
        // What is written to this console lands in consoleFile, which is read back below.
        if (c.console == Console::Parent)
            sim::giveConsole(sim::ConsoleHolder::Parent, consoleFile.toStdString());
        sim::setDebuggerPresent(c.debugger);

        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(withFolder(argument, tmp));
        {
            // The file is opened afresh for the Open rows; -1 stands for a closed standard error.
            const int descriptor =
                c.standardError == Open
                    ? open(qPrintable(stderrFile), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                    : -1;
            // Holds until the end of this block, so the checks below print to the test's own
            // standard error again and not into the file they examine.
            const StandardErrorSwap swap(descriptor);
            if (descriptor >= 0)
                close(descriptor);
            initLog(arguments);
            TrayLog::flush();
            // Comes after the flush on purpose. The file is buffered and does not have this line
            // yet when it is read below, while standard error, the console and the debugger get it
            // at once.
            TrayLog::info("tray") << "after flush";
        }

        // Looks through the whole temporary folder and not just the expected one, so a second log
        // elsewhere is noticed.
        const QStringList files = logFiles(tmp);
        QString expectedFolder;
        switch (c.file) {
        case FileAt::LocalAppData: expectedFolder = tmp + "/appdata/Brevane Link/logs"; break;
        case FileAt::TempFolder: expectedFolder = tmp + "/temp/Brevane Link/logs"; break;
        case FileAt::LogDir: expectedFolder = tmp + "/logs/deeper"; break;
        case FileAt::GivenFile: expectedFolder = tmp; break;
        case FileAt::None: break;
        }
        const QString pid = QString::number(getpid());
        // The first line of the log prints this after "file=" when there is no file.
        QString logFile = QStringLiteral("(none)");
        if (c.file == FileAt::None) {
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
        } else {
            // Stops here unless there is exactly one file, as files[0] is read next.
            ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
            logFile = files[0];
            const QFileInfo info(logFile);
            EXPECT_EQ(info.path(), expectedFolder);
            // A name of the log's own making has eight digits, six digits and the process id; a
            // file given by "--log-file" keeps its name.
            const QString name = c.file == FileAt::GivenFile
                                     ? QStringLiteral("given\\.log")
                                     : QStringLiteral("tray-\\d{8}-\\d{6}-") + pid + "\\.log";
            EXPECT_TRUE(QRegularExpression("^" + name + "$").match(info.fileName()).hasMatch())
                << info.fileName().toStdString();
        }
        // "--log-file" does not create a missing folder and the run goes on without a file,
        // whereas the folder of "--log-dir" is created, "logs/deeper" with both its levels.
        EXPECT_FALSE(QFileInfo::exists(tmp + "/absent"));

        // The path is escaped because its dots, and the parentheses of "(none)", mean something in
        // a pattern. The four arguments are put in by one call, so a "%" inside the path is not
        // taken for a place to fill. The two flags print as 0 or 1.
        const QRegularExpression firstLine(
            QStringLiteral(R"(^\[ +\d+\.\d{3}\] I diag       log started )"
                           R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d pid=%1 file=%2 stderr=%3 verbose=%4$)")
                .arg(pid, QRegularExpression::escape(logFile), QString::number(c.toStderr),
                     QString::number(c.verbose)));
        const QString afterFlush = QStringLiteral("I tray       after flush");
        // An output that is not wanted must be empty. A wanted one has the opening line and, if it
        // is not buffered, the line after the flush.
        const auto expectLines = [&](const QString& output, bool wanted, bool hasAfterFlush,
                                     const char* what) {
            const QStringList lines = linesOfText(output);
            if (!wanted) {
                EXPECT_TRUE(lines.isEmpty()) << what << ": " << output.toStdString();
                return;
            }
            // The exact count also catches a stray extra line. A failure leaves this lambda alone,
            // and the other outputs are still checked.
            ASSERT_EQ(lines.size(), hasAfterFlush ? 2 : 1) << what << ": " << output.toStdString();
            EXPECT_TRUE(firstLine.match(lines[0]).hasMatch()) << what << ": " << lines[0].toStdString();
            if (hasAfterFlush) {
                EXPECT_TRUE(lines[1].endsWith(afterFlush))
                    << what << ": " << lines[1].toStdString();
            }
        };
        // The line after the flush is not expected here, for the file has not been flushed again.
        if (c.file != FileAt::None)
            expectLines(text(logFile), true, false, "file");
        // The console is attached when standard error is closed; LogConsoleNotNeeded has it open
        // and leaves the console alone. The switch itself is not asked for, as the rows with a
        // parent console all have it.
        const bool onConsole = c.standardError == Closed && c.console == Console::Parent;
        if (c.standardError == Open)
            expectLines(text(stderrFile), c.toStderr, true, "standard error");
        expectLines(text(consoleFile), onConsole, true, "console");
        expectLines(QString::fromStdU16String(sim::debugOutput()), c.toDebugger, true,
                    "debugger");
        // Tells whether the process has really attached, apart from what was written.
        EXPECT_EQ(GetConsoleWindow() != nullptr, onConsole);

        EXPECT_EQ(TrayLog::isVerbose(), c.verbose);
        EXPECT_EQ(TrayLog::isDiagnose(), c.diagnose);
        // Read from the environment, since that is where Qt takes its rules from.
        const char* rules = std::getenv("QT_LOGGING_RULES");
        EXPECT_EQ(rules == nullptr, c.rulesAfter == nullptr);
        // Both must be there to be compared as text; if just one is, the check above has already
        // failed.
        if (rules != nullptr && c.rulesAfter != nullptr) {
            EXPECT_STREQ(rules, c.rulesAfter);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(TrayLog, TrayLogInit, testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Fourteen older logs, an hour apart, the newest an hour old.
QStringList olderLogs(const QString& folder)
{
    QDir().mkpath(folder);
    QStringList names;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 14; ++i) {
        const QString path = folder + QStringLiteral("/tray-older-%1.log").arg(i);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Set after the file is closed, so that nothing written later renews it. Number 0 is one
        // hour old and number 13 fourteen. By name "tray-older-10" comes before "tray-older-2", so
        // a rotation that went by name would leave other files.
        std::filesystem::last_write_time(path.toStdString(), now - std::chrono::hours(i + 1));
        names << QFileInfo(path).fileName();
    }
    return names; // newest first
}

QStringList namesIn(const QString& folder)
{
    // Looks in this folder alone and not in its subfolders.
    return QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

TEST(TrayLogRotation, KeepsTheTwelveNewestBeforeTheNewLog)
{
    runInFreshProcess([] {
        QTemporaryDir temporary;
        const QString folder = temporary.path() + "/logs";
        const QStringList older = olderLogs(folder);
        initLog({"--log-dir=" + folder.toStdString()});
        TrayLog::flush();
        const QStringList left = namesIn(folder);
        // Of the 14 older logs two go and 12 stay, and the new log makes 13.
        EXPECT_EQ(left.size(), 13);
        // Numbers 0 to 11, one to twelve hours old, must stay; 12 and 13 must be gone.
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(left.contains(older[i]), i < 12) << older[i].toStdString();
    });
}

TEST(TrayLogRotation, GivenLogFileNeverRotates)
{
    runInFreshProcess([] {
        QTemporaryDir temporary;
        const QString folder = temporary.path() + "/logs";
        olderLogs(folder);
        // The given file lies among the older logs and has a name like theirs, and still none of
        // them is removed: 14 and the new one make 15.
        initLog({"--log-file=" + folder.toStdString() + "/tray-given.log"});
        TrayLog::flush();
        EXPECT_EQ(namesIn(folder).size(), 15);
    });
}

} // namespace
} // namespace Vonari
