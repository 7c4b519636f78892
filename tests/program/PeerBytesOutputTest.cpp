#include "program/ServerProcess.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

// What a network client sends before any authentication reaches the server's console, which
// the tray reads a line at a time: the client's bytes stay inside the server's own line, however
// many line ends they hold.

namespace Vonari {
namespace PeerBytesOutputTest {
namespace {

// The whole lines the tray acts on, and the beginnings of those it reads by their prefix
// (tray/app/ServerLine.cpp over the local socket, tray/app/ServerOutput.cpp on standard output).
const char* const kWholeKeywords[] = {"CAP_NEEDED", "CAP_WAITING", "CAP_GRANTED", "NETWORK_DONE"};
const char* const kPrefixKeywords[] = {
    "STARTED\t",           "BEACON_IP ",         "BEACON_SUPPORTED ", "CLIENT_CONNECTED ",
    "CLIENT_DISCONNECTED ", "CLIENT_BACKLIGHT ",  "CLIENT_WARMTH ",    "CLIENT_ORIENTATION ",
    "CLIENT_DEBUG_BEAM ",   "PORT_CONFLICT ",     "DISPLAY_STATE ",    "USB_STATE ",
    "DEBUG_EVENT:",         "DISPLAY_TRACE:",     "CAPTURE_INFO:",     "CAPTURE_SURFACE:",
};

// The lines of the output that, cut at line feeds and trimmed as the tray reads them, are one of
// the tray's keyword lines.
QList<QByteArray> keywordLines(const QByteArray& output)
{
    QList<QByteArray> found;
    for (const QByteArray& raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        bool keyword = false;
        for (const char* whole : kWholeKeywords)
            keyword = keyword || line == whole;
        for (const char* prefix : kPrefixKeywords)
            keyword = keyword || line.startsWith(prefix);
        if (keyword)
            found << raw;
    }
    return found;
}

uint16_t unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    return probe.serverPort();
}

// Reads exactly that many bytes, or fewer when the server stops sending.
QByteArray readExactly(QTcpSocket& socket, qsizetype count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(ServerProcess::kPatienceMs))
            break;
        bytes += socket.read(count - bytes.size());
    }
    return bytes;
}

// A client's 12-byte version that holds a line of its own: "CAP_NEEDED", which the tray takes
// as the server asking for the capture permission. Written raw, it made that line on the
// server's standard output.
TEST(PeerBytesOutput, AClientVersionHoldingLineEndsMakesNoLineOfItsOwn)
{
    constexpr char kVersion[] = "\nCAP_NEEDED\n";
    static_assert(sizeof kVersion - 1 == 12, "an RFB version is 12 bytes, no more, no fewer");
    const uint16_t port = unusedPort();
    ASSERT_NE(port, 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("-T"), QStringLiteral("64x48"), QStringLiteral("-p"),
                              QString::number(port)}));
    ASSERT_TRUE(server.waitForOutput("started server ")) << server.errors().constData();

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(ServerProcess::kPatienceMs));
    EXPECT_EQ(readExactly(client, 12), "RFB 003.008\n");
    client.write(kVersion, 12);
    ASSERT_TRUE(client.waitForBytesWritten(ServerProcess::kPatienceMs));
    // Not "RFB ": taken as 3.8, so the server offers its one type as a list.
    EXPECT_EQ(readExactly(client, 2), QByteArray("\x01\x01", 2));
    ASSERT_TRUE(server.waitForOutput("parsed version: ")) << server.output().constData();
    client.disconnectFromHost();

    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
    EXPECT_EQ(keywordLines(server.output()), QList<QByteArray>()) << server.output().constData();
    EXPECT_EQ(keywordLines(server.errors()), QList<QByteArray>()) << server.errors().constData();
    // One line for the version, its control bytes spelt out, and the client's last byte, the
    // line feed a version ends with, as the line's end.
    EXPECT_TRUE(server.output().contains(
        "\nclient protocol: \\x0aCAP_NEEDED\n    parsed version: 3.8\n"))
        << server.output().constData();
}

} // namespace
} // namespace PeerBytesOutputTest
} // namespace Vonari
