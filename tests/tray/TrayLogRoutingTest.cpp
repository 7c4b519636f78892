/*
 * Checks what reaches the log other than through its own line calls: messages from Qt and QML, and
 * crashes. The message tests start the log without a file and read the simulated debugger's
 * output, where index 0 holds the line from starting the log. Crashes are tested in two ways: a
 * real write to address 0 in a child process whose file the parent reads, and direct calls of
 * crashFilter, which returns and lets the test go on.
 */
#include "LogRun.h"

#include "common/TrayLog.h"
#include "support/FreshProcess.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sim/Debugger.h>
#include <windows.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace Vonari {
namespace {

QStringList debuggerLines()
{
    return linesOfText(QString::fromStdU16String(sim::debugOutput()));
}

// The QML warning comes from line 12. Its root type is registered by the test, so that the
// file needs no module from outside.
constexpr char kWarningQml[] = R"(import TrayLogTest

Plain {
    id: root

    property int answer: 42

    // Lines to push the warning down
    // to the line the test expects.
    // One more.

    property var probe: console.warn("answer is", root.answer)
}
)";

TEST(TrayLogMessages, QmlWarningCarriesItsFileAndLine)
{
    runInFreshProcess([] {
        sim::setDebuggerPresent(true);
        initLog({"--no-log-file"});
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Warns.qml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kWarningQml);
        // The engine opens the file by its path, so the buffered text has to be on disk by then.
        file.close();

        // The import in the QML text resolves only if the type is registered before the component
        // is created.
        qmlRegisterType<QObject>("TrayLogTest", 1, 0, "Plain");
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl::fromLocalFile(path));
        const std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();

        const QStringList lines = debuggerLines();
        // The start line and the warning; a further QML complaint would make the count wrong and
        // be printed here.
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        // The path is escaped because its dots and other signs would otherwise act as pattern
        // characters. The two console.warn arguments arrive joined by a space, as "answer is 42".
        const QRegularExpression warning(
            QStringLiteral(R"(^\[ +\d+\.\d{3}\] W qml        answer is 42 \[%1:12\]$)")
                .arg(QRegularExpression::escape(QUrl::fromLocalFile(path).toString())));
        EXPECT_TRUE(warning.match(lines[1]).hasMatch()) << lines[1].toStdString();
    });
}

TEST(TrayLogMessages, QtMessagesTakeTheirLevelAndCategory)
{
    runInFreshProcess([] {
        sim::setDebuggerPresent(true);
        initLog({"--no-log-file"});
        qWarning() << "plain warning";
        qCritical() << "plain critical";
        qInfo() << "plain info";
        qDebug() << "plain debug";
        // A source file that is not QML gets no place appended.
        TrayLog::messageHandler(QtWarningMsg, QMessageLogContext("Widget.cpp", 12, "f", "popup"),
                                QStringLiteral("from C++"));
        TrayLog::messageHandler(QtWarningMsg, QMessageLogContext("Main.qml", 0, "f", "default"),
                                QStringLiteral("no line"));

        const QStringList lines = debuggerLines();
        // The start line, three plain messages and two direct calls make six; the qDebug message
        // is dropped because the log is not verbose.
        ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] W qt         plain warning")));
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] E qt         plain critical")));
        EXPECT_TRUE(lines[3].endsWith(QStringLiteral("] I qt         plain info")));
        EXPECT_TRUE(lines[4].endsWith(QStringLiteral("] W popup      from C++")));
        EXPECT_TRUE(lines[5].endsWith(QStringLiteral("] W qt         no line")));
    });
}

TEST(TrayLogMessages, DebugMessagesOnlyWhenVerbose)
{
    runInFreshProcess([] {
        sim::setDebuggerPresent(true);
        initLog({"--no-log-file", "--verbose"});
        qDebug() << "plain debug";
        const QStringList lines = debuggerLines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] T qt         plain debug")));
    });
}

// Parent and child must arrive at the same name, so both use the parent's process id: the child
// passes getppid(), the parent getpid().
QString crashLogOf(pid_t testProcess)
{
    return QDir::temp().filePath(QStringLiteral("vonari-tray-crash-%1.log").arg(testProcess));
}

[[gnu::noinline]] void writeToNull()
{
    // Volatile keeps the compiler from seeing a constant null address, which it could turn into
    // something other than a real store.
    volatile uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Runs in the death test's child, which names its log after the test process that reads it.
void logAndFault()
{
    // The crash is intended, so the child leaves no core file behind.
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    initLog({"--log-file=" + crashLogOf(getppid()).toStdString()});
    TrayLog::info("tray") << "before the fault";
    writeToNull();
}

TEST(TrayLogCrash, FaultLeavesTheCrashLineLastAndStillKills)
{
    // The flag holds for the whole test program, so the old value is put back for later tests. In
    // the "threadsafe" style the child starts the program anew and runs this test up to the death
    // statement, instead of going on from a fork.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A file left by an earlier process with the same id would otherwise be read as this run's
    // log.
    QFile::remove(crashLogOf(getpid()));
    // The child must die of the signal itself: a handler that logged the crash and then exited
    // normally would fail here.
    EXPECT_EXIT(logAndFault(), testing::KilledBySignal(SIGSEGV), "");
    GTEST_FLAG_SET(death_test_style, style);

    const QStringList lines = linesOfFile(crashLogOf(getpid()));
    QFile::remove(crashLogOf(getpid()));
    // The start line, the line written before the fault, and the crash line at the end.
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression crash(QStringLiteral(
        R"(^\[ +\d+\.\d{3}\] E crash      unhandled exception 0xc0000005 at [0-9a-f]+ )"
        R"(\(tray_tests\+0x[0-9a-f]+\)$)"));
    EXPECT_TRUE(crash.match(lines[2]).hasMatch()) << lines[2].toStdString();
}

TEST(TrayLogCrash, AddressInNoModuleOrNoRecordGivesAQuestionMark)
{
    runInFreshProcess([] {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("crash.log"));
        sim::setDebuggerPresent(true);
        initLog({"--log-file=" + path.toStdString()});

        EXCEPTION_RECORD record{};
        record.ExceptionCode = 0x80000003;
        // An address that lies in no loaded module, so the place in brackets becomes a question
        // mark.
        record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t(0x10));
        CONTEXT context{};
        EXCEPTION_POINTERS pointers{&record, &context};
        // The filter passes the exception on in both cases, even when it gets no record to
        // describe.
        EXPECT_EQ(TrayLog::crashFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
        EXPECT_EQ(TrayLog::crashFilter(nullptr), EXCEPTION_CONTINUE_SEARCH);

        const QStringList file = linesOfFile(path);
        ASSERT_EQ(file.size(), 2);
        EXPECT_TRUE(file[1].endsWith(
            QStringLiteral("] E crash      unhandled exception 0x80000003 at 10 (?)")));
        // The file is closed after the first crash line; the others still get the second.
        const QStringList debugger = debuggerLines();
        // The start line and both crash lines. Without a record, code and address are written as
        // zeros.
        ASSERT_EQ(debugger.size(), 3);
        EXPECT_TRUE(debugger[2].endsWith(
            QStringLiteral("] E crash      unhandled exception 0x00000000 at 0 (?)")));
    });
}

} // namespace
} // namespace Vonari
