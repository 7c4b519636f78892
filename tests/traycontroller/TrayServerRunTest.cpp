/*
 * Starts the server as a child process with the arguments the controller derives from its
 * settings, and follows one run from start to exit. The test listens on a local socket, the server
 * connects to it and reports its start, and a signal then ends it. Only after the exit is the
 * output searched for the lines naming what was enabled. Each row repeats this with a new
 * controller, port and socket name.
 */
#include "TrayFixture.h"

#include "program/ServerProcess.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

// The command line the controller builds, given to the real server program: it starts on it,
// switches on what the settings asked for and nothing else, and ends cleanly when told to.

namespace Vonari {
namespace {

// A port nobody listens on at the moment.
uint16_t freePort()
{
    // Listening on port 0 makes the system choose a port. The probe closes when the function
    // returns, which frees that port for the server; 0 reports that none was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    return probe.serverPort();
}

// Collected as a set, so neither the order of the lines nor a repeated line affects the
// comparison.
std::set<std::string> enabledLines(const QByteArray& output)
{
    std::set<std::string> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("enabled: "))
            lines.insert(line.toStdString());
    }
    return lines;
}

class TrayServerRunTest : public TrayFixture
{
};

TEST_F(TrayServerRunTest, TheServerStartsOnTheListAndSwitchesOnWhatItAsks)
{
    // The expected set is complete: a line too many fails the row just as a missing one does. The
    // second row also switches off trellJPG, swapModifiers and clipboard, so the lines the first
    // row lists for them must be absent.
    const struct
    {
        const char* name;
        QStringList settings;
        std::set<std::string> enabled;
    } rows[] = {
        {"all defaults",
         {},
         {"enabled: accessory mode", "enabled: display helper",
          "enabled: keyswap (swap meta and alt)", "enabled: clipboard", "enabled: cursor",
          "enabled: cursor position broadcast", "enabled: TrellJPG",
          "enabled: 1584x1184 resize cursor", "enabled: test pattern 800x600"}},
        {"every switch on",
         {"--set=server/trellJPG=off", "--set=server/videoCodec=on", "--set=cursor/crosshair=on",
          "--set=cursor/forceRich=on", "--set=cursor/serverSide=on",
          "--set=server/compatibilityMode=on", "--set=color/grayscale=on",
          "--set=color/grayscaleRed=on", "--set=input/swapModifiers=off",
          "--set=input/clipboard=off", "--set=input/stickyKeys=on",
          "--set=input/fineScrolling=on", "--set=input/scrollInvertX=on",
          "--set=input/scrollInvertY=on", "--set=capture/appleScale=on",
          "--set=server/altBigText=on"},
         {"enabled: video codec (6000 kbit/s)", "enabled: server-side cursor",
          "enabled: display helper", "enabled: sticky keys",
          "enabled: virtual cursor with size=25, border=1", "enabled: grayscale (channels: R)",
          "enabled: fine scrolling (30 pixels per wheel event)",
          "enabled: scroll inversion, BOTH vertical and horizontal",
          "enabled: third-party client compatibility", "enabled: cursor (RichCursor legacy mode)",
          "enabled: cursor position broadcast", "enabled: test pattern 800x600"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint16_t port = freePort();
        ASSERT_NE(port, 0);
        // The list is copied because the row is const and << appends in place.
        build(QStringList(row.settings) << QStringLiteral("--set=server/port=%1").arg(port));

        // The process id separates test programs running at the same time, the counter the rows
        // within one program.
        static int count = 0;
        const QString name = QStringLiteral("VonariTrayArguments%1-%2").arg(getpid()).arg(++count);
        QLocalServer local;
        // Must be listening before the server starts, since the server is the side that connects.
        ASSERT_TRUE(local.listen(name));
        ServerProcess server;
        // The -T is the test's own addition; everything before it comes from the controller.
        ASSERT_TRUE(server.start(tray->serverArguments(name) << QStringLiteral("-T")));
        ASSERT_TRUE(local.waitForNewConnection(ServerProcess::kPatienceMs));
        QLocalSocket* socket = local.nextPendingConnection();
        ASSERT_NE(socket, nullptr);
        // A read may deliver only part of a line, so this waits until the newline has arrived. The
        // assertion ends the loop if nothing comes within the time allowed.
        while (!socket->canReadLine())
            ASSERT_TRUE(socket->waitForReadyRead(ServerProcess::kPatienceMs));
        const QByteArray started = socket->readLine();
        EXPECT_TRUE(started.startsWith("STARTED\t")) << started.constData();
        // The tabs on both sides make the whole field match: port 5901 is not found in 59010.
        EXPECT_TRUE(started.contains("\t" + QByteArray::number(port) + "\t")) << started.constData();

        server.signal(SIGTERM);
        // The exit is awaited before the output is compared, so lines printed late in the run are
        // included.
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
        EXPECT_EQ(enabledLines(server.output()), row.enabled) << server.output().constData();
    }
}

} // namespace
} // namespace Vonari
