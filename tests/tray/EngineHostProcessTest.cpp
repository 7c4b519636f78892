/*
 * Runs a host against a scripted server process and checks the signals, the log and the relaunches
 * waiting on a manual clock side by side. A test sets the script before the start, because the
 * script travels as the program's arguments, and then serves events until a given signal has been
 * seen. Process exits and socket lines arrive in real time during that serving, while a relaunch
 * comes due when the test advances the clock. Checks made straight after a call, with no serving
 * between, show what the host does before it returns.
 */
#include "HostFixture.h"

#include "support/ScopedVariable.h"
#include "support/StandardErrorSwap.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// The host with a scripted stand-in for the server program: starting, the relaunch rule,
// restarting, quitting and the shutdown, on a relaunch clock the test moves.

namespace Vonari {
namespace {

using namespace std::chrono_literals;

// The most a single wait may take, in milliseconds. A wait ends as soon as its condition holds, so
// a large value costs time only when a test fails.
constexpr int kPatienceMs = 20000;

// Adds the script and a wait for signals to the shared fixture, whose host, recorder, clock, store
// and log the tests use directly.
class EngineHostProcess : public HostFixture
{
protected:
    EngineHostProcess() : HostFixture(QStringLiteral(VONARI_FAKE_SERVER)) {}

    // The stand-in's script, after the socket's name.
    void script(const QStringList& lines)
    {
        // The lambda keeps its own copy of the lines, because it is called with the socket's name
        // after script() has returned. For {"--exit", "3"} the program gets "--ipc", the name,
        // "--exit", "3".
        host->setArgsBuilder([lines](const QString& name) {
            return QStringList{QStringLiteral("--ipc"), name} + lines;
        });
    }

    // The stand-in says this once it has connected.
    static QStringList connectedNote()
    {
        // Waiting for the signal of this line proves that the connection is up, so a later "STOP"
        // or query has a way to reach the server.
        return {QStringLiteral("--say"), QStringLiteral("CAP_GRANTED")};
    }

    // Counts since the recorder was last cleared, not since the call. To wait for a second
    // occurrence pass 2; with 1 the wait would be over at once.
    bool serveUntilSeen(const QString& signal, qsizetype times = 1)
    {
        return serveUntil([&] { return seen.count(signal) >= times; }, kPatienceMs);
    }
};

TEST_F(EngineHostProcess, TwoStartsStartOneServerThatStopEndsWithoutARelaunch)
{
    script(connectedNote());
    host->start();
    // The second start must change nothing: below there is one "starting()" and one "[tray]
    // started server" line.
    host->start();
    EXPECT_TRUE(host->isRunning());
    ASSERT_TRUE(serveUntilSeen("capGranted()"));
    host->stop();
    ASSERT_TRUE(serveUntilSeen("stopped()"));
    EXPECT_EQ(seen.all(), (QStringList{"starting()", "capGranted()", "stopped()"}));
    EXPECT_EQ(outputLines("[tray] started server"), 1);
    EXPECT_EQ(outputLines("[host] stopped[0] exited"), 1);
    // An exit that was asked for leaves no relaunch waiting on the clock.
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_FALSE(host->isRunning());
}

// Exit code 3 makes each run a failure, so the host relaunches until its limit of five in a row is
// reached.
TEST_F(EngineHostProcess, FiveFailuresInARowAreRelaunchedASecondApartTheSixthIsNot)
{
    script({QStringLiteral("--exit"), QStringLiteral("3")});
    host->start();
    for (int failure = 1; failure <= 6; ++failure) {
        ASSERT_TRUE(serveUntilSeen("stopped()", failure));
        if (failure == 6)
            break;
        // The relaunch must be waiting already, or advancing the clock below would prove nothing.
        ASSERT_EQ(clock.pending(), 1u);
        // One millisecond short of the second. After failure 2 there have been two starts; 999 ms
        // leaves it at two, and the last millisecond makes it three.
        clock.advance(999ms);
        EXPECT_EQ(seen.count("starting()"), failure);
        clock.advance(1ms);
        EXPECT_EQ(seen.count("starting()"), failure + 1);
    }
    EXPECT_EQ(clock.pending(), 0u);
    // The first start and five relaunches.
    EXPECT_EQ(seen.count("starting()"), 6);
    EXPECT_EQ(outputLines("[host] stopped[3] exited"), 6);
    for (int count = 1; count <= 5; ++count)
        EXPECT_EQ(outputLines("[host] abnormal exit, relaunching (" + std::to_string(count) + "/5)"), 1);
    EXPECT_FALSE(log.hasLine("(6/5)"));
}

TEST_F(EngineHostProcess, ARunOfTenSecondsCountsTheFailuresAfresh)
{
    script({QStringLiteral("--exit"), QStringLiteral("3")});
    host->start();
    for (int failure = 1; failure <= 5; ++failure) {
        ASSERT_TRUE(serveUntilSeen("stopped()", failure));
        // The fifth pass through here starts the sixth run, whose exit stays unnoticed until
        // events are served again.
        clock.advance(1000ms);
    }
    // The sixth run lasts ten seconds on the host's clock before its failure is seen.
    clock.advance(10000ms);
    // The process itself ends quickly, but the host learns of it here, after the clock has moved
    // by 10000 ms. Serving before that jump would make it a short run and the sixth failure in a
    // row.
    ASSERT_TRUE(serveUntilSeen("stopped()", 6));
    // Once for the first failure and once for the sixth, which begins a new count.
    EXPECT_EQ(outputLines("[host] abnormal exit, relaunching (1/5)"), 2);
    EXPECT_EQ(clock.pending(), 1u);
    clock.advance(1000ms);
    EXPECT_EQ(seen.count("starting()"), 7);
    ASSERT_TRUE(serveUntilSeen("stopped()", 7));
    // The seventh run was short again, so the new count goes on to 2 instead of starting over.
    EXPECT_EQ(outputLines("[host] abnormal exit, relaunching (2/5)"), 2);
}

TEST_F(EngineHostProcess, RestartStartsAgainAtOnceAndTheExitDoesNotCount)
{
    // The server answers "STOP" with exit code 1, which would count as a failure if the host had
    // not asked for the exit itself.
    script(connectedNote() << QStringLiteral("--stop-code") << QStringLiteral("1"));
    host->start();
    ASSERT_TRUE(serveUntilSeen("capGranted()"));
    host->restart();
    // Two are needed, as the first run's signal is still in the recorder.
    ASSERT_TRUE(serveUntilSeen("capGranted()", 2));
    // The old server is reported stopped before the new one starts, so the two runs never overlap.
    EXPECT_EQ(seen.all(), (QStringList{"starting()", "capGranted()", "stopped()", "starting()",
                                       "capGranted()"}));
    EXPECT_EQ(outputLines("[host] stopped[1] exited"), 1);
    EXPECT_FALSE(log.hasLine("abnormal exit"));
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_TRUE(host->isRunning());
}

// With nothing to stop, a restart is a plain start and gives no "stopped()".
TEST_F(EngineHostProcess, RestartWithoutAServerStarts)
{
    script(connectedNote());
    host->restart();
    EXPECT_TRUE(host->isRunning());
    ASSERT_TRUE(serveUntilSeen("capGranted()"));
    EXPECT_EQ(seen.all(), (QStringList{"starting()", "capGranted()"}));
}

TEST_F(EngineHostProcess, QuitWithoutAServerIsReadyAtOnce)
{
    host->quit(false);
    // No events are served between the call and this check, so the signal must come from within
    // quit().
    EXPECT_EQ(seen.all(), QStringList{"quitReady()"});
}

struct QuitCase
{
    const char* name;
    bool force;
    // The brackets hold the exit code after a normal exit and the number of the ending signal
    // after a crash: 15 is SIGTERM, 9 is SIGKILL.
    const char* stoppedLine;
};

const QuitCase kQuitCases[] = {
    {"Asked", false, "[host] stopped[0] exited"},
    // Terminated is a crash; after a quit it is not relaunched.
    {"Forced", true, "[host] stopped[15] crashed"},
};

// The base is already a test fixture, so the parameter comes in through the interface class and
// not through TestWithParam, which would bring a second testing::Test.
class EngineHostQuit : public EngineHostProcess, public testing::WithParamInterface<QuitCase>
{
};

TEST_P(EngineHostQuit, ReportsQuitReadyInsteadOfStoppedOnceTheServerHasExited)
{
    // A forced quit asks as well, then terminates at once: deaf to "STOP" here, the stand-in
    // ends by the termination, and so reports the same way however fast it reads the line.
    script(connectedNote()
           << (GetParam().force ? QStringList{QStringLiteral("--ignore-stop")}
                                : QStringList{QStringLiteral("--stop-code"), QStringLiteral("0")}));
    host->start();
    ASSERT_TRUE(serveUntilSeen("capGranted()"));
    host->quit(GetParam().force);
    ASSERT_TRUE(serveUntilSeen("quitReady()"));
    // "quitReady()" takes the place of "stopped()", though the log still has its line about the
    // exit.
    EXPECT_EQ(seen.all(), (QStringList{"starting()", "capGranted()", "quitReady()"}));
    EXPECT_EQ(outputLines(GetParam().stoppedLine), 1) << log.output();
    EXPECT_EQ(clock.pending(), 0u);
    // Without a server a later quit is ready at once.
    host->quit(false);
    EXPECT_EQ(seen.count("quitReady()"), 2);
}

INSTANTIATE_TEST_SUITE_P(Server, EngineHostQuit, testing::ValuesIn(kQuitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tray has removed its icon when it asks: a server deaf to "STOP", or to the termination
// too, still lets the quit end.
TEST_F(EngineHostProcess, AnAskedQuitEndsAServerThatIgnoresTheStop)
{
    // A server deaf to the request alone is ended by SIGTERM; one deaf to both needs SIGKILL,
    // which no process can ignore.
    const struct
    {
        QStringList ignores;
        const char* stoppedLine;
    } cases[] = {
        {{QStringLiteral("--ignore-stop")}, "[host] stopped[15] crashed"},
        {{QStringLiteral("--ignore-stop"), QStringLiteral("--ignore-term")},
         "[host] stopped[9] crashed"},
    };
    for (const auto& deaf : cases) {
        SCOPED_TRACE(deaf.ignores.join(' ').toStdString());
        // Both rounds share one host and one recorder. Without the clearing, the signals of the
        // first round would satisfy the waits of the second.
        seen.clear();
        script(connectedNote() << deaf.ignores);
        host->start();
        ASSERT_TRUE(serveUntilSeen("capGranted()"));
        host->quit(false);
        ASSERT_TRUE(serveUntilSeen("quitReady()"));
        // The log is not cleared between the rounds, but each round ends with a different signal
        // number, so one match is right for both.
        EXPECT_EQ(outputLines(deaf.stoppedLine), 1) << log.output();
        EXPECT_FALSE(host->isRunning());
    }
}

struct ShutdownCase
{
    const char* name;
    QStringList ignores;
    const char* record; // what the stand-in noted before it ended
};

// The record shows how far the shutdown had to go. A termination that works ends the program
// before it notes anything more, so "TERM" appears only where it was ignored. The kill that
// follows then leaves no entry.
const ShutdownCase kShutdownCases[] = {
    {"StopHonoured", {}, "start\nSTOP\n"},
    {"StopIgnored", {"--ignore-stop"}, "start\nSTOP\n"},
    {"StopAndTerminateIgnored", {"--ignore-stop", "--ignore-term"}, "start\nSTOP\nTERM\n"},
};

class EngineHostShutdown : public EngineHostProcess,
                           public testing::WithParamInterface<ShutdownCase>
{
};

TEST_P(EngineHostShutdown, AsksThenTerminatesThenKillsAndEmitsNothing)
{
    QTemporaryDir scratch;
    const QString record = scratch.filePath(QStringLiteral("record"));
    script(connectedNote() << GetParam().ignores << QStringLiteral("--record") << record);
    host->start();
    ASSERT_TRUE(serveUntilSeen("capGranted()"));
    // Drops the signals of the start, so that the empty list below speaks for the shutdown alone.
    seen.clear();
    // The shutdown finishes its work before it returns: with no events served, the child must be
    // gone and the socket's file removed.
    host->shutdown();
    EXPECT_FALSE(host->isRunning());
    EXPECT_TRUE(childProcesses().empty());
    EXPECT_FALSE(QFileInfo::exists(ipcSocketFile()));
    // Delivers anything still queued, so a signal sent late would be caught by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.all().isEmpty()) << seen.all().join(u' ').toStdString();
    EXPECT_FALSE(log.hasLine("[host] stopped"));
    QFile noted(record);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    EXPECT_EQ(noted.readAll(), QByteArray(GetParam().record));
}

INSTANTIATE_TEST_SUITE_P(Server, EngineHostShutdown, testing::ValuesIn(kShutdownCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineHostProcess, ServesOneServerAtATime)
{
    // The answer to "USB_QUERY" shows later that the first connection still works in both
    // directions.
    script(connectedNote() << QStringLiteral("--answer") << QStringLiteral("USB_QUERY=NETWORK_DONE"));
    host->start();
    ASSERT_TRUE(serveUntilSeen("capGranted()"));
    QLocalSocket second;
    // The name ends in this process's id, because the host runs inside the test.
    second.connectToServer(QStringLiteral("Vonari%1").arg(QCoreApplication::applicationPid()));
    // Connecting succeeds even for the unwanted client; the host then closes the connection while
    // it is being served.
    ASSERT_TRUE(second.waitForConnected(kPatienceMs));
    ASSERT_TRUE(serveUntil([&] { return second.state() == QLocalSocket::UnconnectedState; },
                           kPatienceMs));
    host->send(QStringLiteral("USB_QUERY"));
    ASSERT_TRUE(serveUntilSeen("networkDone()"));
    // Turning the second client away must not be taken for the loss of the server.
    EXPECT_FALSE(log.hasLine("[tray] disconnected server"));
}

TEST_F(EngineHostProcess, ReadsLinesOfTheSocketTrimmedAndTheLastOnesBeforeTheExit)
{
    // Written at once after connecting, then the stand-in fails: the lines may still wait in
    // the connection when the exit is seen.
    script({QStringLiteral("--say"), QStringLiteral("  CAP_GRANTED\r"), QStringLiteral("--say"),
            QStringLiteral("PORT_CONFLICT 5901"), QStringLiteral("--exit"), QStringLiteral("1")});
    host->start();
    ASSERT_TRUE(serveUntilSeen("stopped()"));
    // The blanks and the carriage return around the first line are gone, and both lines come
    // before "stopped()": what the connection still holds has to be read before the exit is
    // reported.
    EXPECT_EQ(seen.all(),
              (QStringList{"starting()", "capGranted()", "portConflict(5901)", "stopped()"}));
}

TEST_F(EngineHostProcess, EchoesAndRecordsStandardOutputAndCopiesStandardError)
{
    QTemporaryFile errors;
    ASSERT_TRUE(errors.open());
    // The trace line is cut in the middle of "stored" and written in two parts, to show that
    // reading joins what belongs to one line. "last words" has no line end and must still come out
    // when the program exits.
    script({QStringLiteral("--out"), QStringLiteral("[Server] ready\nDISPLAY_TRACE:1|7|server|sto"),
            QStringLiteral("--out"),
            QStringLiteral("red|origin=x\nCAPTURE_INFO:dda|1|2|dxgi|1|5\nDEBUG_EVENT:x|1|0|0\n"
                           "CAPTURE_SURFACE:64x48\nlast words"),
            QStringLiteral("--err"), QStringLiteral("fault one\nfault two without its end"),
            QStringLiteral("--exit"), QStringLiteral("0")});
    {
        // Standard error goes to the file just for the run, so messages of the checks below are
        // not mixed into it.
        const StandardErrorSwap swap(errors.handle());
        host->start();
        ASSERT_TRUE(serveUntilSeen("stopped()"));
    }
    std::vector<std::string> output = log.lines(LogStream::output);
    // Taken out because this test makes no claim about that line or its place among the others.
    std::erase(output, "[tray] disconnected server");
    // The trace line is echoed as well as stored. The CAPTURE_ and DEBUG_EVENT lines go to the
    // store and are not echoed.
    EXPECT_EQ(output, (std::vector<std::string>{"[tray] started server", "[Server] ready",
                                                "DISPLAY_TRACE:1|7|server|stored|origin=x", "last words",
                                                "[host] stopped[0] exited"}));
    ASSERT_EQ(store.trace().size(), 1);
    EXPECT_TRUE(store.trace()[0].endsWith("  #7  server/stored  origin=x")) << store.trace()[0].toStdString();
    EXPECT_EQ(store.eventCount(), 1);
    EXPECT_EQ(store.sourceFn(), "x");
    // "dda|1|2|dxgi|1|5" fills the display, target, stream, scale, frames and last entries; the
    // surface comes from the separate CAPTURE_SURFACE line.
    EXPECT_EQ(store.captureLines(), (QStringList{"display #1", "target #2", "stream dxgi", "scale 1.0",
                                                 "surface 64x48", "frames 5", "last dda"}));
    errors.seek(0);
    // Standard error is copied byte for byte: no line end is added after the last words.
    EXPECT_EQ(errors.readAll(), "fault one\nfault two without its end");
}

// A line past its reader's cap is dropped with one line, on the socket and on standard output
// alike, and the lines after it are read as ever.
TEST_F(EngineHostProcess, ALineOverItsCapIsDroppedWithOneLineAndTheNextIsRead)
{
    // 16 MiB, or 16777216 bytes, for a line from the socket, and 64 KiB, or 65536 bytes, for one
    // on standard output. The script sends one byte more than each, the smallest length that is
    // too long.
    const QString socketCap = QString::number(16 * 1024 * 1024);
    const QString outputCap = QString::number(64 * 1024);
    script(connectedNote()
           << QStringLiteral("--say-long") << QString::number(socketCap.toInt() + 1)
           << QStringLiteral("--say") << QStringLiteral("CLIENT_BACKLIGHT 7")
           << QStringLiteral("--out-long") << QString::number(outputCap.toInt() + 1)
           << QStringLiteral("--out") << QStringLiteral("\nDISPLAY_TRACE:1|7|server|stored|origin=x\n"));
    host->start();
    ASSERT_TRUE(serveUntilSeen("clientBacklight(7)"));
    // The socket and standard output are separate channels with no order between them, so each
    // needs its own wait.
    ASSERT_TRUE(serveUntil([&] { return store.trace().size() == 1; }, kPatienceMs));
    EXPECT_EQ(seen.all(), (QStringList{"starting()", "capGranted()", "clientBacklight(7)"}));
    const std::vector<std::string> errors = log.lines(LogStream::error);
    EXPECT_EQ(std::ranges::count(errors, "[tray] a line over " + socketCap.toStdString()
                                             + " bytes from the server's socket; dropped it"),
              1);
    EXPECT_EQ(std::ranges::count(errors, "[tray] a line over " + outputCap.toStdString()
                                             + " bytes on the server's standard output; dropped it"),
              1);
    // No further errors, such as a second report for the rest of a dropped line. The message is
    // cut short in case an overlong line did get into the log.
    EXPECT_EQ(errors.size(), 2u) << log.errors().substr(0, 400);
    // No piece of the dropped output may be echoed either.
    for (const std::string& line : log.lines(LogStream::output))
        EXPECT_LT(line.size(), 100u) << line.substr(0, 100);
    EXPECT_EQ(outputLines("DISPLAY_TRACE:1|7|server|stored|origin=x"), 1);
    host->stop();
    ASSERT_TRUE(serveUntilSeen("stopped()"));
}

TEST_F(EngineHostProcess, AMissingServerProgramLeavesTheHostStopped)
{
    ServerFolder empty;
    // A second host on a folder without the program. It shares the fixture's clock and log, while
    // the fixture's own host is never started.
    EngineHost lone(empty.path(), clock);
    HostSignals loneSeen(lone);
    lone.start();
    // Both signals come from within start(), as no events are served. A missing program is not
    // relaunched, which the empty clock below confirms.
    EXPECT_EQ(loneSeen.all(), (QStringList{"starting()", "stopped()"}));
    EXPECT_EQ(log.errors(),
              "[tray] server binary not found at: " + empty.serverPath().toStdString() + "\n");
    EXPECT_FALSE(lone.isRunning());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(EngineHostProcess, ASocketNameThatCannotBeListenedOnStartsNothingAndSaysNothing)
{
    // The socket's path would not fit an address of the local socket family.
    const QTemporaryDir scratch;
    // The folder's name alone has 120 characters, more than the 108 bytes Linux gives a socket
    // address for its path.
    const QString deep = scratch.filePath(QString(120, u'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    {
        // The local socket is created in the temporary folder, which TMPDIR names. The change is
        // limited to the start.
        const ScopedVariable deepFolder("TMPDIR", deep.toStdString());
        host->start();
    }
    // Not even "starting()" is given: the socket must exist before the host announces a start,
    // unlike the case of the missing program above.
    EXPECT_TRUE(seen.all().isEmpty());
    EXPECT_FALSE(host->isRunning());
    ASSERT_EQ(log.lines(LogStream::error).size(), 1u);
    EXPECT_TRUE(log.lines(LogStream::error)[0].starts_with("[tray] failed to create IPC socket: "))
        << log.errors();
}

} // namespace
} // namespace Vonari
