#include "TrayRun.h"

#include "common/IconStreams.h"
#include "common/IconStreamsView.h"
#include "support/LoginItemRegistry.h"
#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>

// The tray program as the user runs it, with the real server as its child over the real local
// socket, on an X display with a notification area: the start, the hand-over to a running
// copy, the quit in its forms, the display actions, the server's failures and the one-shot
// modes.

namespace Vonari {
namespace {

using TrayRun::Outcome;
using TrayRun::runToEnd;
using TrayRun::World;

const QStringList kTestPatternServer = {QStringLiteral("--engine"), QStringLiteral("-T")};

// A warning or error that names a QML file, or that QML's own categories wrote.
const QRegularExpression kQmlWarning(QStringLiteral(R"(^\[[^]]*\] [WE] ((qml|js) |.*qrc:/))"));

bool displayTraceFrom(const QString& line, const char* origin)
{
    return line.startsWith(QStringLiteral("DISPLAY_TRACE:"))
        && line.contains(QStringLiteral("|origin=%1,").arg(QString::fromLatin1(origin)));
}

qsizetype tracesFrom(TrayRun::Tray& tray, const char* origin)
{
    qsizetype count = 0;
    for (const QString& line : tray.output())
        count += displayTraceFrom(line, origin) ? 1 : 0;
    return count;
}

// Starts a tray on the test pattern and waits until its server runs: its first display trace
// comes once the server reported itself started.
void waitUntilServing(TrayRun::Tray& tray)
{
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[tray] started server")))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] connected to tray IPC")))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    ASSERT_TRUE(serveUntil([&] { return tracesFrom(tray, "engine-start") > 0; },
                          TrayRun::kPatienceMs))
        << tray.output().join(u'\n').toStdString();
}

TEST(TrayProgram, StartsTheServerShowsTheIconHandsOverAndQuits)
{
    const World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    TrayRun::Tray tray(world, kTestPatternServer);
    waitUntilServing(tray);
    const pid_t server = tray.server();
    ASSERT_NE(server, 0);
    EXPECT_TRUE(serveUntil([] { return brightPixelsInNotificationArea() > 20; }, TrayRun::kPatienceMs));

    // A first start marks the setup complete and turns the login item on.
    EXPECT_TRUE(world.setting(QStringLiteral("setup/complete")).toBool());
    EXPECT_TRUE(world.setting(QStringLiteral("launch/atLogin")).toBool());
    const std::optional<QString> run = LoginItemRegistry::runValue();
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->endsWith(QStringLiteral("\" --login"))) << run->toStdString();

    // A second copy hands over and ends.
    const Outcome second = runToEnd(world, kTestPatternServer);
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("[tray] second instance asked us to show")));

    const Outcome quit = runToEnd(world, {QStringLiteral("--quit")});
    EXPECT_EQ(quit.output, QStringList{QStringLiteral("stopped")});
    EXPECT_EQ(quit.code, 0);
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_TRUE(TrayRun::processGone(server));
    EXPECT_EQ(tray.countLines(QStringLiteral("[tray] quit requested")), 1);
    EXPECT_TRUE(serveUntil([] { return brightPixelsInNotificationArea() == 0; }, TrayRun::kPatienceMs));

    // Every window loads and builds without a word from QML, its components' included.
    const QStringList log = TrayRun::logLines(world, tray.pid());
    EXPECT_EQ(log.filter(QStringLiteral(" E tray       failed to ")), QStringList())
        << log.join(u'\n').toStdString();
    const QStringList qmlWarnings = log.filter(kQmlWarning);
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral(" I tray       launch mode=")).size(), 1);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" I tray       exit 0"))) << log.last().toStdString();
}

// Where nothing is stored, the taskbar is the display's notification area: on trayer's light
// grey the icon is drawn black, and it shows there.
TEST(TrayProgram, TheIconIsDrawnBlackOnALightNotificationArea)
{
    const World world(World::Taskbar::Host);
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    TrayRun::Tray tray(world, kTestPatternServer);
    waitUntilServing(tray);
    EXPECT_TRUE(serveUntil(
        [&] {
            return !TrayRun::logLines(world, tray.pid())
                        .filter(QStringLiteral("taskbar is light, drawing the icon black"))
                        .isEmpty();
        },
        TrayRun::kPatienceMs))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    // Dark pixels within the strip's light grey: the icon, where the grey is.
    EXPECT_TRUE(serveUntil(
        [] {
            const QImage strip = grabScreen(notificationAreaStrip());
            QRect grey;
            for (int y = 0; y < strip.height(); ++y) {
                for (int x = 0; x < strip.width(); ++x) {
                    const int level = qGray(strip.pixel(x, y));
                    if (level >= 0xa0 && level < 0xf0)
                        grey |= QRect(x, y, 1, 1);
                }
            }
            int dark = 0;
            for (int y = grey.top(); y <= grey.bottom(); ++y) {
                for (int x = grey.left(); x <= grey.right(); ++x)
                    dark += qGray(strip.pixel(x, y)) < 0x40 ? 1 : 0;
            }
            return dark > 20;
        },
        TrayRun::kPatienceMs));
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// Display actions from a second copy: only verb:number is carried out.
TEST(TrayProgram, DisplayTestsChangeTheMirrorModeOnlyInTheirOneShape)
{
    const World world;
    TrayRun::Tray tray(world, kTestPatternServer);
    waitUntilServing(tray);
    for (const char* ignored : {"mirror", "mirror:1:2", "zoom:2"}) {
        const Outcome outcome = runToEnd(world, {QStringLiteral("--display-test=") + ignored});
        EXPECT_EQ(outcome.code, 0) << ignored;
        EXPECT_EQ(outcome.output, QStringList{QStringLiteral("display-action-sent")}) << ignored;
    }
    EXPECT_EQ(tracesFrom(tray, "mirror-mode"), 0);
    for (const char* action : {"mirror:0", "mirror:1"}) {
        const qsizetype before = tracesFrom(tray, "mirror-mode");
        const Outcome outcome = runToEnd(world, {QStringLiteral("--display-test=") + action});
        EXPECT_EQ(outcome.output, QStringList{QStringLiteral("display-action-sent")}) << action;
        EXPECT_EQ(outcome.code, 0);
        EXPECT_TRUE(serveUntil([&] { return tracesFrom(tray, "mirror-mode") > before; },
                              TrayRun::kPatienceMs))
            << action;
    }
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// A server that cannot start for want of a screen (this machine's has none) is no port
// conflict: the tray hears its exit and starts it again, and never looks for a program holding
// the port or shows the notice about one.
TEST(TrayProgram, AServerWithoutAScreenIsRelaunchedWithoutAPortConflict)
{
    const World world;
    TrayRun::Tray tray(world, {});
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("[host] abnormal exit, relaunching (2/5)")))
        << tray.output().join(u'\n').toStdString();
    EXPECT_EQ(tray.output().filter(QStringLiteral("PORT_CONFLICT")), QStringList());
    EXPECT_EQ(tray.output().filter(QStringLiteral("[tray] port conflict")), QStringList());
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// A developer tool run beside a running tray leaves the lid hold to the copy that holds the
// instance: the journal's owed restore stays for that copy, or the next one that claims the
// instance, which puts it back.
TEST(TrayProgram, OnlyTheCopyHoldingTheInstanceRecoversTheLidHold)
{
    World world;
    QTemporaryDir data;
    world.setVariable(QStringLiteral("LOCALAPPDATA"), data.path());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("Brevane Link")));
    const QString journal = data.filePath(QStringLiteral("Brevane Link/lid-close.txt"));
    const QByteArray owed = "381b4222-f694-41f0-9685-ff5bb260df2e 1 1 1765000000\n";
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(owed);
    }
    const Outcome tool = runToEnd(world, {QStringLiteral("--probe=1"), QStringLiteral("--engine"),
                                          QStringLiteral("-T")});
    EXPECT_EQ(tool.code, 0) << tool.errors.toStdString();
    QFile kept(journal);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), owed);
    kept.close();

    TrayRun::Tray tray(world, kTestPatternServer);
    waitUntilServing(tray);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// SIGTERM quits at once and ends the server, even one that hangs (stopped, it hears neither the
// "STOP" line nor the termination, and is killed); a SIGINT while a polite quit waits for a
// server that does not answer forces it the same way; a second "QUIT" meanwhile starts nothing
// more.
TEST(TrayProgram, TerminationSignalsEndTheServerAndTheTray)
{
    for (const bool serverHangs : {false, true}) {
        SCOPED_TRACE(serverHangs ? "a hanging server" : "a serving server");
        const World world;
        TrayRun::Tray tray(world, kTestPatternServer);
        waitUntilServing(tray);
        const pid_t server = tray.server();
        if (serverHangs)
            ::kill(server, SIGSTOP);
        tray.signal(SIGTERM);
        EXPECT_EQ(tray.finish(), 0);
        EXPECT_EQ(tray.countLines(QStringLiteral("[tray] shutting down...")), 1);
        EXPECT_TRUE(TrayRun::processGone(server));
    }
    const World world;
    TrayRun::Tray tray(world, kTestPatternServer);
    waitUntilServing(tray);
    const pid_t server = tray.server();
    ::kill(server, SIGSTOP);
    TrayRun::Tray firstQuit(world, {QStringLiteral("--quit")});
    TrayRun::Tray secondQuit(world, {QStringLiteral("--quit")});
    EXPECT_TRUE(serveUntil(
        [&] {
            return tray.countLines(
                       QStringLiteral("[tray] asked to quit over the single-instance socket"))
                == 2;
        },
        TrayRun::kPatienceMs));
    EXPECT_EQ(tray.countLines(QStringLiteral("[tray] quit requested")), 1);
    tray.signal(SIGINT);
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("[tray] shutting down...")));
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_TRUE(TrayRun::processGone(server));
    EXPECT_EQ(firstQuit.finish(), 0);
    EXPECT_EQ(secondQuit.finish(), 0);
    EXPECT_EQ(firstQuit.output(), QStringList{QStringLiteral("stopped")});
}

// A tray that crashed leaves its server to the system; the end of the run still takes it down.
TEST(TrayProgram, AServerThatOutlivesItsTrayEndsWithTheRun)
{
    const World world;
    pid_t server = 0;
    {
        TrayRun::Tray tray(world, kTestPatternServer);
        waitUntilServing(tray);
        server = tray.server();
        ASSERT_NE(server, 0);
        // Held still, the server cannot see its tray go and leave by itself.
        ::kill(server, SIGSTOP);
        tray.signal(SIGKILL);
        EXPECT_EQ(tray.finish(), -1);
        EXPECT_EQ(tray.server(), 0);
    }
    const bool gone = TrayRun::processGone(server);
    if (!gone)
        ::kill(server, SIGKILL);
    EXPECT_TRUE(gone);
}

// A port another program holds at a start at login, with nobody yet there to answer the notice:
// every start of the server fails, the tray relaunches it five times and then leaves it stopped,
// and still quits when asked.
TEST(TrayProgram, AHeldPortEndsInAStoppedServerAfterSixStarts)
{
    const World world;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, quint16(world.port)));
    TrayRun::Tray tray(world, QStringList{QStringLiteral("--login")} + kTestPatternServer);
    const QString conflict = QStringLiteral("[tray] received PORT_CONFLICT on port %1").arg(world.port);
    ASSERT_TRUE(serveUntil([&] { return tray.countLines(conflict) == 6; }, 60000))
        << tray.output().join(u'\n').toStdString();
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("[tray] port conflict")));
    EXPECT_TRUE(serveUntil([&] { return tray.server() == 0; }, TrayRun::kPatienceMs));
    EXPECT_EQ(tray.countLines(QStringLiteral("[tray] started server")), 6);
    EXPECT_EQ(tray.countLines(QStringLiteral("[host] abnormal exit, relaunching (5/5)")), 1);
    const Outcome quit = runToEnd(world, {QStringLiteral("--quit")});
    EXPECT_EQ(quit.output, QStringList{QStringLiteral("stopped")});
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_EQ(tray.countLines(QStringLiteral("[tray] started server")), 6);
}

// A server that dies is started again, and the new one is told the wanted display afresh.
TEST(TrayProgram, AKilledServerIsRelaunchedAndToldTheDisplayAgain)
{
    const World world;
    TrayRun::Tray tray(world, kTestPatternServer);
    waitUntilServing(tray);
    const pid_t first = tray.server();
    const qsizetype tracesBefore = tray.countLines(QStringLiteral("DISPLAY_TRACE:"));
    ::kill(first, SIGKILL);
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] abnormal exit, relaunching (1/5)")));
    ASSERT_TRUE(serveUntil(
        [&] { return tray.countLines(QStringLiteral("DISPLAY_TRACE:")) > tracesBefore; },
        TrayRun::kPatienceMs));
    QStringList traces = tray.output().filter(QRegularExpression(QStringLiteral("^DISPLAY_TRACE:")));
    EXPECT_TRUE(displayTraceFrom(traces[tracesBefore], "engine-start"))
        << traces[tracesBefore].toStdString();
    EXPECT_NE(tray.server(), first);
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// "--set" changes the server's command line for the run and stores nothing; "--engine" hands
// on exactly what follows it.
TEST(TrayProgram, SetAndEngineShapeTheServersCommandLine)
{
    const World world;
    const int port = TrayRun::unusedPort();
    const QStringList storedBefore = world.storedKeys();
    TrayRun::Tray tray(world, {QStringLiteral("--set"), QStringLiteral("server/port=%1").arg(port),
                               QStringLiteral("--engine"), QStringLiteral("-T"),
                               QStringLiteral("640x480")});
    waitUntilServing(tray);
    const QStringList arguments = TrayRun::commandLineOf(tray.server());
    const qsizetype portAt = arguments.indexOf(QStringLiteral("-p"));
    ASSERT_GE(portAt, 0) << arguments.join(u' ').toStdString();
    EXPECT_EQ(arguments.value(portAt + 1), QString::number(port));
    EXPECT_EQ(arguments.mid(arguments.size() - 2),
              (QStringList{QStringLiteral("-T"), QStringLiteral("640x480")}));
    EXPECT_FALSE(arguments.contains(QStringLiteral("--engine")));
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_EQ(world.storedKeys(), storedBefore);
    EXPECT_EQ(world.setting(QStringLiteral("server/port")).toInt(), world.port);

    // "--engine" last adds nothing.
    TrayRun::Tray bare(world, {QStringLiteral("--engine")});
    ASSERT_TRUE(bare.waitForLine(QStringLiteral("[tray] started server")));
    ASSERT_TRUE(serveUntil([&] { return bare.server() != 0; }, TrayRun::kPatienceMs));
    const QStringList bareArguments = TrayRun::commandLineOf(bare.server());
    const qsizetype ipcAt = bareArguments.indexOf(QStringLiteral("--ipc"));
    ASSERT_GE(ipcAt, 0);
    EXPECT_EQ(bareArguments.size(), ipcAt + 2) << bareArguments.join(u' ').toStdString();
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(bare.finish(), 0);
}

TEST(TrayProgram, LoginItemCommandsAndReset)
{
    const World world;
    const QString path = QDir::toNativeSeparators(QStringLiteral(VONARI_TRAY_PROGRAM));
    const struct
    {
        QStringList arguments;
        int code;
        const char* output; // the status line's start; null: none
        const char* errors;
        bool runValue;
    } cases[] = {
        {{"--login-item=on"}, 0, "LOGIN_ITEM status=enabled intent=on path=", "", true},
        {{"--login-item", "status", "--reset"}, 0, "LOGIN_ITEM status=enabled intent=on path=", "",
         true},
        {{"--login-item=off"}, 0, "LOGIN_ITEM status=not-registered intent=off path=", "", false},
        {{"--login-item=bogus"}, 2, nullptr, "[login] unknown --login-item command: bogus",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome outcome = runToEnd(world, c.arguments);
        EXPECT_EQ(outcome.code, c.code);
        if (c.output != nullptr) {
            EXPECT_EQ(outcome.output, QStringList{QString::fromLatin1(c.output) + path});
        } else {
            EXPECT_TRUE(outcome.output.isEmpty());
        }
        // Standard error carries the log too.
        const QStringList loginErrors =
            outcome.errors.split(u'\n').filter(QRegularExpression(QStringLiteral("^\\[login\\] ")));
        EXPECT_EQ(loginErrors.join(u'\n'), QString::fromLatin1(c.errors));
        EXPECT_EQ(LoginItemRegistry::runValue().has_value(), c.runValue);
        EXPECT_TRUE(world.setting(QStringLiteral("launch/atLoginChosen")).toBool());
    }

    // A reset turns the item off and forgets every setting; the start that follows finds a
    // first start and turns the item on again. The port the reset forgets comes back for the
    // server alone, after the tray's own arguments, where the last one counts: the default port
    // may be anyone's.
    ASSERT_EQ(runToEnd(world, {QStringLiteral("--login-item=on")}).code, 0);
    TrayRun::Tray reset(world, {QStringLiteral("--reset"), QStringLiteral("--engine"),
                                QStringLiteral("-T"), QStringLiteral("-p"),
                                QString::number(world.port)});
    ASSERT_TRUE(reset.waitForLine(QStringLiteral("[tray] reset all settings to defaults")));
    waitUntilServing(reset);
    EXPECT_EQ(world.setting(QStringLiteral("server/port")), QVariant());
    EXPECT_TRUE(world.setting(QStringLiteral("setup/complete")).toBool());
    EXPECT_TRUE(LoginItemRegistry::runValue().has_value());
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(reset.finish(), 0);
}

// The modes that end at once: no window, no server, no claim.
TEST(TrayProgram, OneShotModesEndWithTheirCodes)
{
    const World world;
    const Outcome noTray = runToEnd(world, {QStringLiteral("--quit")});
    EXPECT_EQ(noTray.output, QStringList{QStringLiteral("no-tray")});
    EXPECT_EQ(noTray.code, 0);

    const Outcome help = runToEnd(world, {QStringLiteral("--help"), QStringLiteral("--quit")});
    EXPECT_EQ(help.code, 0);
    ASSERT_FALSE(help.output.isEmpty());
    EXPECT_EQ(help.output.mid(0, 3),
              (QStringList{"Brevane Link tray", "", "Appearance:"}));
    EXPECT_TRUE(help.output.contains(QStringLiteral("Diagnostics:")));
    EXPECT_FALSE(help.output.contains(QStringLiteral("no-tray")));

    TrayRun::Tray diagnose(world, {QStringLiteral("--diagnose")});
    EXPECT_EQ(diagnose.finish(), 0);
    EXPECT_EQ(diagnose.countLines(QStringLiteral("[tray] started server")), 0);
    const QStringList log = TrayRun::logLines(world, diagnose.pid());
    EXPECT_FALSE(log.filter(QStringLiteral(" I env        Vonari 26.8.14 qt=")).isEmpty())
        << log.join(u'\n').toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("systemTrayAvailable=")).isEmpty());
    EXPECT_TRUE(log.filter(QStringLiteral("launch mode=")).isEmpty());

    // No IconStreams value: nothing to promote.
    const Outcome nothing = runToEnd(world, {QStringLiteral("--promote-tray")});
    EXPECT_EQ(nothing.code, 1);
    EXPECT_TRUE(nothing.errors.contains(QStringLiteral("W tray       there is no IconStreams value to edit")))
        << nothing.errors.toStdString();
    EXPECT_FALSE(world.setting(QStringLiteral("icon/promoted")).toBool());
    // The icon already in front: promoted, and said so in the store.
    QByteArray header(IconStreamsView::kHeaderBytes, '\0');
    qToLittleEndian<quint32>(quint32(IconStreamsView::kHeaderBytes), header.data());
    qToLittleEndian<quint32>(quint32(IconStreamsView::kHeaderBytes),
                             header.data() + IconStreamsView::kFirstRecordOffset);
    const QString program = QDir::toNativeSeparators(QStringLiteral(VONARI_TRAY_PROGRAM));
    ASSERT_TRUE(writeIconStreams(promoteIconStreamsRecord(header, program)));
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--promote-tray")}).code, 0);
    EXPECT_TRUE(world.setting(QStringLiteral("icon/promoted")).toBool());
}

// The modes that show nothing need no window system: each runs with no X display to open.
TEST(TrayProgram, OneShotModesRunWithoutAnXDisplay)
{
    World world;
    world.dropDisplay();
    const QTemporaryDir dumps;
    const QString dump = dumps.filePath(QStringLiteral("menu.json"));
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({ "window": "menu", "skin": "winui", "width": 10, "height": 10, "items": [] })");
    file.close();
    const struct
    {
        QStringList arguments;
        int code;
        const char* firstLine; // null: no output at all
    } cases[] = {
        {{"--help"}, 0, "Brevane Link tray"},
        {{"-h"}, 0, "Brevane Link tray"},
        {{"--quit"}, 0, "no-tray"},
        {{"--display-test=mirror:1"}, 1, "display-action-failed"},
        {{"--audit-diff=" + dump + u',' + dump}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome outcome = runToEnd(world, c.arguments);
        EXPECT_EQ(outcome.code, c.code) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.output.value(0), QString::fromLatin1(c.firstLine));
    }
}

// The help names every switch the entry point reads, each on a line of its own.
TEST(TrayProgram, HelpNamesTheEntryPointsOwnSwitches)
{
    const World world;
    const Outcome help = runToEnd(world, {QStringLiteral("--help")});
    ASSERT_EQ(help.code, 0);
    for (const char* start : {"  -h, --help ", "  --display-test=ACTION", "  --promote-tray ",
                              "  --engine ARGS... ", "  --quit ", "  --login-item=CMD "}) {
        EXPECT_EQ(help.output.filter(QRegularExpression(
                                         u'^' + QRegularExpression::escape(QLatin1String(start))))
                      .size(),
                  1)
            << start << '\n' << help.output.join(u'\n').toStdString();
    }
}

// After "--engine" the arguments are the server's, its own "--help" and "--quit" among them:
// the tray runs as usual and hands them on.
TEST(TrayProgram, HelpAndQuitAfterEngineAreTheServers)
{
    const World world;
    TrayRun::Tray tray(world, {QStringLiteral("--engine"), QStringLiteral("-T"),
                               QStringLiteral("--help"), QStringLiteral("--quit")});
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[tray] started server")))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    EXPECT_EQ(tray.countLines(QStringLiteral("Brevane Link tray")), 0);
    EXPECT_EQ(tray.countLines(QStringLiteral("no-tray")), 0);
    const Outcome quit = runToEnd(world, {QStringLiteral("--quit")});
    EXPECT_EQ(quit.output, QStringList{QStringLiteral("stopped")});
    EXPECT_EQ(tray.finish(), 0);
}

// A killed tray leaves the socket it listened on for its server; the next start removes the
// sockets of trays that are gone, and only those.
TEST(TrayProgram, AStartRemovesTheServerSocketsOfKilledTrays)
{
    const World world;
    const QDir sockets(world.folder("sockets"));
    TrayRun::Tray killed(world, kTestPatternServer);
    ASSERT_TRUE(killed.waitForLine(QStringLiteral("[tray] started server")))
        << killed.errors().toStdString();
    const QString killedSocket = QStringLiteral("Vonari%1").arg(killed.pid());
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.finish(), -1);
    ASSERT_TRUE(sockets.exists(killedSocket));

    // A live process's socket of the same form, and a plain file named after a process that is
    // gone, are not a tray's leftovers.
    QLocalServer live;
    ASSERT_TRUE(live.listen(sockets.filePath(QStringLiteral("Vonari%1").arg(getpid()))));
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished(TrayRun::kPatienceMs));
    const QString notASocket = QStringLiteral("Vonari%1").arg(ended.processId());
    QFile plain(sockets.filePath(notASocket));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    TrayRun::Tray next(world, kTestPatternServer);
    ASSERT_TRUE(next.waitForLine(QStringLiteral("[tray] started server")));
    EXPECT_FALSE(sockets.exists(killedSocket));
    EXPECT_TRUE(sockets.exists(live.serverName()));
    EXPECT_TRUE(sockets.exists(notASocket));
    EXPECT_TRUE(sockets.exists(QStringLiteral("Vonari%1").arg(next.pid())));
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(next.finish(), 0);
}

// A setup preview runs beside a normal copy: it claims nothing, starts no server and stores
// nothing.
TEST(TrayProgram, ASetupPreviewRunsBesideANormalCopy)
{
    const World world;
    TrayRun::Tray normal(world, kTestPatternServer);
    waitUntilServing(normal);
    ASSERT_EQ(runToEnd(world, {QStringLiteral("--login-item=off")}).code, 0);
    const QStringList storedBefore = world.storedKeys();
    TrayRun::Tray preview(world, {QStringLiteral("--setup-preview=5")});
    ASSERT_TRUE(serveUntil(
        [&] {
            return !TrayRun::logLines(world, preview.pid())
                        .filter(QStringLiteral("launch mode="))
                        .isEmpty();
        },
        TrayRun::kPatienceMs));
    EXPECT_TRUE(TrayRun::logLines(world, preview.pid())
                    .filter(QStringLiteral("preview=5"))
                    .size()
                == 1)
        << TrayRun::logLines(world, preview.pid()).join(u'\n').toStdString();
    EXPECT_EQ(normal.countLines(QStringLiteral("[tray] second instance asked us to show")), 0);
    EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(normal.finish(), 0);
    // The preview still runs, with no server of its own.
    EXPECT_EQ(preview.server(), 0);
    EXPECT_EQ(preview.countLines(QStringLiteral("[tray] started server")), 0);
    EXPECT_EQ(world.storedKeys(), storedBefore);
    EXPECT_FALSE(LoginItemRegistry::runValue().has_value());
    preview.signal(SIGTERM);
    EXPECT_EQ(preview.finish(), 0);
}

// The design language's Controls style and the graphics path, as the log reports them.
TEST(TrayProgram, TheStyleAndTheGraphicsPathAreReported)
{
    const World world;
    const struct
    {
        QStringList arguments;
        const char* style; // " style=..." at the end of the env line
        int styleWarnings;
        const char* chosen;
    } cases[] = {
        {{"--skin=winui", "--gfx=auto"}, " style=Basic", 1, "chosen=default"},
        // Qt's own default style on this platform, since "mac" sets none.
        {{"--skin=mac", "--gfx=raster"}, " style=Fusion", 0, "chosen=raster"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        TrayRun::Tray tray(world, c.arguments + QStringList{QStringLiteral("--engine"),
                                                            QStringLiteral("-T")});
        waitUntilServing(tray);
        EXPECT_EQ(runToEnd(world, {QStringLiteral("--quit")}).code, 0);
        EXPECT_EQ(tray.finish(), 0);
        const QStringList log = TrayRun::logLines(world, tray.pid());
        const QString all = log.join(u'\n');
        const QStringList env = log.filter(QStringLiteral(" I env        Vonari "));
        ASSERT_EQ(env.size(), 1) << all.toStdString();
        EXPECT_TRUE(env[0].endsWith(QString::fromLatin1(c.style))) << env[0].toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("FluentWinUI3")).size(), c.styleWarnings)
            << all.toStdString();
        EXPECT_EQ(log.filter(QString::fromLatin1(c.chosen)).size(), 1) << all.toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("QQuickWindow::graphicsApi=")).size(), 1);
        // No Controls import broke: the windows that exist in this build loaded.
        EXPECT_TRUE(log.filter(QStringLiteral("QtQuick.Controls")).isEmpty()) << all.toStdString();
    }
}

} // namespace
} // namespace Vonari
