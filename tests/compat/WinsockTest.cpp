#include <winsock2.h>

#include <windows.h>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <memory>

namespace Vonari {
namespace {

constexpr int kPatienceMs = 10000;

// A loopback connection: the server's end accepted by Qt, the client's end read by the test.
class Connection
{
public:
    Connection()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (client.waitForConnected(kPatienceMs) && server.waitForNewConnection(kPatienceMs))
            accepted.reset(server.nextPendingConnection());
    }

    SOCKET serverSocket() const { return SOCKET(accepted->socketDescriptor()); }

    // True once that many bytes have arrived at the client in all.
    bool clientReceives(qsizetype count)
    {
        return clientReadsUntil([&] { return arrived.size() >= count; });
    }

    // True once the client has read the end of the connection.
    bool clientSeesTheEnd()
    {
        return clientReadsUntil([&] { return client.state() != QAbstractSocket::ConnectedState; });
    }

    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;
    QByteArray arrived;

private:
    bool clientReadsUntil(auto condition)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            client.waitForReadyRead(10);
            arrived += client.readAll();
        }
        return condition();
    }
};

SOCKET duplicateOf(SOCKET socket)
{
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(socket, GetCurrentProcessId(), &info) != 0)
        return INVALID_SOCKET;
    return WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
}

bool sendAll(SOCKET socket, const QByteArray& bytes)
{
    return send(socket, bytes.constData(), int(bytes.size()), 0) == bytes.size();
}

TEST(WinsockTest, ADuplicateIsAnotherDescriptorOnTheSameConnection)
{
    Connection connection;
    ASSERT_TRUE(connection.accepted);
    const SOCKET original = connection.serverSocket();
    const SOCKET duplicate = duplicateOf(original);
    ASSERT_NE(duplicate, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_NE(duplicate, original);
    // Not handed on to the programs this process starts.
    EXPECT_NE(fcntl(int(duplicate), F_GETFD) & FD_CLOEXEC, 0);

    ASSERT_TRUE(sendAll(duplicate, "on the duplicate, "));
    ASSERT_TRUE(sendAll(original, "then on the original"));
    ASSERT_TRUE(connection.clientReceives(38));
    EXPECT_EQ(connection.arrived, "on the duplicate, then on the original");
    EXPECT_EQ(closesocket(duplicate), 0);
}

struct CloseOrderCase
{
    const char* what;
    bool originalFirst;
};

constexpr CloseOrderCase kCloseOrders[] = {
    {"the original closed first", true},
    {"the duplicate closed first", false},
};

TEST(WinsockTest, TheConnectionLastsUntilItsLastDescriptorIsClosed)
{
    for (const CloseOrderCase& item : kCloseOrders) {
        SCOPED_TRACE(item.what);
        Connection connection;
        ASSERT_TRUE(connection.accepted);
        const SOCKET original = connection.serverSocket();
        const SOCKET duplicate = duplicateOf(original);
        ASSERT_NE(duplicate, INVALID_SOCKET) << WSAGetLastError();
        // The original is Qt's to close.
        const auto closeOriginal = [&] { connection.accepted->abort(); };
        const auto closeDuplicate = [&] { EXPECT_EQ(closesocket(duplicate), 0); };

        if (item.originalFirst)
            closeOriginal();
        else
            closeDuplicate();
        const SOCKET left = item.originalFirst ? duplicate : original;
        ASSERT_TRUE(sendAll(left, "still open")) << WSAGetLastError();
        ASSERT_TRUE(connection.clientReceives(10));
        EXPECT_EQ(connection.arrived, "still open");
        EXPECT_EQ(connection.client.state(), QAbstractSocket::ConnectedState);

        if (item.originalFirst)
            closeDuplicate();
        else
            closeOriginal();
        EXPECT_TRUE(connection.clientSeesTheEnd());
    }
}

// What the calls are given besides their own arguments.
struct Subjects
{
    SOCKET connected;
    SOCKET gone; // a socket since closed
    SOCKET file; // open, but no socket
};

WSAPROTOCOL_INFOW recordOf(SOCKET socket)
{
    WSAPROTOCOL_INFOW info{};
    EXPECT_EQ(WSADuplicateSocketW(socket, GetCurrentProcessId(), &info), 0);
    return info;
}

bool duplicateRefused(SOCKET socket, DWORD processId = GetCurrentProcessId())
{
    WSAPROTOCOL_INFOW info;
    return WSADuplicateSocketW(socket, processId, &info) == SOCKET_ERROR;
}

bool socketRefused(int af, LPWSAPROTOCOL_INFOW info)
{
    return WSASocketW(af, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, info, 0, 0) == INVALID_SOCKET;
}

struct RefusalCase
{
    const char* what;
    bool (*refused)(const Subjects& s); // true when the call answers with its failure value
    int error;
};

const RefusalCase kRefusals[] = {
    {"duplicating an invalid socket",
     [](const Subjects&) { return duplicateRefused(INVALID_SOCKET); }, WSAENOTSOCK},
    {"duplicating a closed socket", [](const Subjects& s) { return duplicateRefused(s.gone); },
     WSAENOTSOCK},
    {"duplicating a file", [](const Subjects& s) { return duplicateRefused(s.file); }, WSAENOTSOCK},
    {"duplicating for another process",
     [](const Subjects& s) { return duplicateRefused(s.connected, GetCurrentProcessId() + 1); },
     WSAEINVAL},
    {"duplicating without a record",
     [](const Subjects& s) {
         return WSADuplicateSocketW(s.connected, GetCurrentProcessId(), nullptr) == SOCKET_ERROR;
     },
     WSAEFAULT},
    {"taking up a record whose socket has gone",
     [](const Subjects& s) {
         const SOCKET passing = duplicateOf(s.connected);
         WSAPROTOCOL_INFOW info = recordOf(passing);
         closesocket(passing);
         return socketRefused(FROM_PROTOCOL_INFO, &info);
     },
     WSAENOTSOCK},
    {"a socket without a record",
     [](const Subjects&) { return socketRefused(FROM_PROTOCOL_INFO, nullptr); }, WSAEINVAL},
    {"a record with a family of its own",
     [](const Subjects& s) {
         WSAPROTOCOL_INFOW info = recordOf(s.connected);
         return socketRefused(2, &info);
     },
     WSAEINVAL},
    {"closing an invalid socket",
     [](const Subjects&) { return closesocket(INVALID_SOCKET) == SOCKET_ERROR; }, WSAENOTSOCK},
    {"closing a closed socket",
     [](const Subjects& s) { return closesocket(s.gone) == SOCKET_ERROR; }, WSAENOTSOCK},
    {"closing a file", [](const Subjects& s) { return closesocket(s.file) == SOCKET_ERROR; },
     WSAENOTSOCK},
};

TEST(WinsockTest, DuplicatingAndClosingRefuseWhatIsNoSocketOfThisProcess)
{
    Connection connection;
    ASSERT_TRUE(connection.accepted);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const SOCKET gone = duplicateOf(connection.serverSocket());
    ASSERT_NE(gone, INVALID_SOCKET);
    ASSERT_EQ(closesocket(gone), 0);
    const Subjects subjects{connection.serverSocket(), gone, SOCKET(file.handle())};

    for (const RefusalCase& item : kRefusals) {
        SCOPED_TRACE(item.what);
        EXPECT_TRUE(item.refused(subjects));
        EXPECT_EQ(WSAGetLastError(), item.error);
    }
    // What was refused is left as it was.
    EXPECT_NE(fcntl(file.handle(), F_GETFD), -1);
    ASSERT_TRUE(sendAll(connection.serverSocket(), "unharmed"));
    EXPECT_TRUE(connection.clientReceives(8));
}

} // namespace
} // namespace Vonari
