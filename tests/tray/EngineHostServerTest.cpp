#include "HostFixture.h"

#include "support/ScopedVariable.h"
#include "support/WaitUntil.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

// The host with the real server program over the real local socket, on the test pattern
// (the tests ask for it).

namespace Vonari {
namespace {

using namespace std::chrono_literals;

constexpr int kServerPatienceMs = 30000;

uint16_t freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    return probe.serverPort();
}

class EngineHostServer : public HostFixture
{
protected:
    EngineHostServer() : HostFixture(QStringLiteral(VONARI_SERVER_PROGRAM)) {}

    void serve(uint16_t port, const QStringList& more = {})
    {
        host->setArgsBuilder([port, more](const QString& name) {
            return QStringList{QStringLiteral("-T"), QStringLiteral("64x48"), QStringLiteral("-p"),
                               QString::number(port), QStringLiteral("--ipc"), name}
                 + more;
        });
    }

    bool serveUntilNamed(const QString& name, qsizetype times = 1)
    {
        return serveUntil([&] { return seen.countNamed(name) >= times; }, kServerPatienceMs);
    }

    // Fails five times in a row, relaunched a second apart on the host's clock, then is left.
    void expectSixFailures()
    {
        host->start();
        for (int failure = 1; failure <= 6; ++failure) {
            ASSERT_TRUE(serveUntilNamed(QStringLiteral("stopped"), failure)) << log.errors();
            clock.advance(1000ms);
        }
        EXPECT_EQ(seen.count("starting()"), 6);
        EXPECT_EQ(clock.pending(), 0u);
        EXPECT_FALSE(host->isRunning());
        EXPECT_EQ(outputLines("[host] stopped[1] exited"), 6);
        EXPECT_TRUE(log.hasLine("[host] abnormal exit, relaunching (5/5)"));
    }

    // The server's per-user files go to a folder of the test's.
    QTemporaryDir localAppData;
    ScopedVariable dataFolder{"LOCALAPPDATA", localAppData.path().toStdString()};
};

TEST_F(EngineHostServer, StartsTheServerSpeaksWithItAndStopsIt)
{
    const uint16_t port = freePort();
    ASSERT_NE(port, 0);
    serve(port);
    host->start();
    EXPECT_TRUE(log.hasLine("[tray] started server"));
    ASSERT_TRUE(serveUntilNamed(QStringLiteral("started"))) << log.output() << log.errors();

    // The server logs what it sends; its standard output comes through the tray's.
    std::string sent;
    for (const std::string& line : log.lines(LogStream::output)) {
        if (line.starts_with("[host] IPC send: STARTED\t"))
            sent = line.substr(std::string_view("[host] IPC send: STARTED\t").size());
    }
    const QStringList fields = QString::fromStdString(sent).split(u'\t');
    ASSERT_EQ(fields.size(), 5) << sent;
    EXPECT_EQ(fields[1], QString::number(port));
    const QString expected = QStringLiteral("started(%1,%2,%3,%4,%5)")
                                 .arg(fields[0], fields[1], fields[2], fields[4],
                                      fields[3] == "1" ? "true" : "false");
    EXPECT_EQ(seen.count(expected), 1) << seen.all().join(u' ').toStdString();

    host->send(QStringLiteral("USB_QUERY"));
    ASSERT_TRUE(serveUntilNamed(QStringLiteral("usbState")));
    EXPECT_EQ(seen.count("usbState(0,0,false,No fault.)"), 1) << seen.all().join(u' ').toStdString();

    // With no client connected the request is stored; both steps are traced.
    host->send(QStringLiteral("DISPLAY 1 1584 1184 0 1 150 7 dGVzdA"));
    ASSERT_TRUE(serveUntil([&] { return store.trace().size() >= 2; }, kServerPatienceMs));
    for (const QString& trace : store.trace())
        EXPECT_TRUE(trace.contains("  #7  server/")) << trace.toStdString();
    EXPECT_TRUE(store.trace().last().contains("  server/stored  origin=test,"))
        << store.trace().last().toStdString();
    // The server's trace lines are echoed whole as well.
    const std::vector<std::string> echoed = log.lines(LogStream::output);
    EXPECT_TRUE(std::any_of(echoed.begin(), echoed.end(), [](const std::string& line) {
        return line.starts_with("DISPLAY_TRACE:") && line.find("|7|server|stored|origin=test,") != std::string::npos;
    }));

    host->stop();
    ASSERT_TRUE(serveUntilNamed(QStringLiteral("stopped")));
    EXPECT_TRUE(log.hasLine("[host] stopped[0] exited"));
    EXPECT_FALSE(log.hasLine("abnormal exit"));
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_FALSE(host->isRunning());
}

// A network client, before any authentication, sends the version "\nCAP_NEEDED\n". The server
// logs it inside its own line, the tray echoes that line, and nothing the host reports moves.
TEST_F(EngineHostServer, AClientVersionHoldingACommandStaysInsideTheServersLine)
{
    const uint16_t port = freePort();
    ASSERT_NE(port, 0);
    serve(port);
    host->start();
    ASSERT_TRUE(serveUntilNamed(QStringLiteral("started"))) << log.output() << log.errors();
    const QStringList before = seen.all();

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(serveUntil([&] { return client.bytesAvailable() >= 12; }, kServerPatienceMs));
    EXPECT_EQ(client.read(12), "RFB 003.008\n");
    client.write("\nCAP_NEEDED\n", 12);
    ASSERT_TRUE(serveUntil([&] { return outputLines("    parsed version: 3.8") == 1; },
                           kServerPatienceMs))
        << log.output();
    client.disconnectFromHost();

    EXPECT_EQ(outputLines("client protocol: \\x0aCAP_NEEDED"), 1) << log.output();
    EXPECT_EQ(outputLines("CAP_NEEDED"), 0) << log.output();
    EXPECT_EQ(seen.all(), before);
    EXPECT_TRUE(store.events().empty());

    host->stop();
    ASSERT_TRUE(serveUntilNamed(QStringLiteral("stopped")));
    EXPECT_TRUE(log.hasLine("[host] stopped[0] exited"));
}

TEST_F(EngineHostServer, AnInvalidOptionIsRelaunchedFiveTimesThenLeftStopped)
{
    serve(freePort(), {QStringLiteral("--no-such-option")});
    expectSixFailures();
    EXPECT_EQ(seen.countNamed(QStringLiteral("started")), 0);
}

// A port held by another program ends a normal start with 1, which the relaunch rule sees as
// a failure like any other: five relaunches, then the host stays stopped.
TEST_F(EngineHostServer, AHeldPortIsAPortConflictOnEveryStart)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    serve(holder.serverPort());
    expectSixFailures();
    EXPECT_EQ(seen.count(QStringLiteral("portConflict(%1)").arg(holder.serverPort())), 6)
        << seen.all().join(u' ').toStdString();
}

} // namespace
} // namespace Vonari
