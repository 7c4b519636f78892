#include "SleepsInSyscall.h"
#include "support/DualStackListener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace Vonari {
namespace {

constexpr int kPatienceMs = 10000;

// A loopback connection: the server's end accepted by Qt, the client's end read by the test.
class Connection
{
public:
    // Any failure leaves accepted null, so a test must check it before calling serverSocket(),
    // which dereferences it. Port 0 lets the system pick a free port.
    Connection()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // No event loop runs, so each end is driven by its own blocking wait. The client can
        // finish connecting first, because the kernel completes the connection from the listener's
        // backlog before it is accepted.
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
    // Qt also makes this socket a child of the server. Declared after it, the socket is destroyed
    // first and leaves its parent's list, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> accepted;
    // Keeps everything read since the connection began, so the counts given to clientReceives are
    // totals and not additions.
    QByteArray arrived;

private:
    bool clientReadsUntil(auto condition)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        // Waits in steps of 10 ms, so the condition is checked often and the deadline is kept.
        // Waiting for data also lets the client notice a disconnection, which clientSeesTheEnd
        // needs. The last check after the loop counts whatever the final step brought.
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            client.waitForReadyRead(10);
            arrived += client.readAll();
        }
        return condition();
    }
};

// Returns INVALID_SOCKET if either step fails, with the reason left in WSAGetLastError. The three
// FROM_PROTOCOL_INFO arguments take family, type and protocol from the record. The caller owns the
// result and must close it.
SOCKET duplicateOf(SOCKET socket)
{
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(socket, GetCurrentProcessId(), &info) != 0)
        return INVALID_SOCKET;
    return WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
}

bool sendAll(SOCKET socket, const QByteArray& bytes)
{
    // True only if a single send took every byte; a partial send counts as failure, which suits
    // the short texts used here.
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
    // 18 bytes from the first text and 20 from the second.
    ASSERT_TRUE(connection.clientReceives(38));
    EXPECT_EQ(connection.arrived, "on the duplicate, then on the original");
    EXPECT_EQ(closesocket(duplicate), 0);
}

// Windows sets WSAPoll no limit of its own: a listener watching hundreds of connections at once
// is served like one watching a few.
TEST(WinsockTest, APollWatchesHundredsOfSocketsAtOnce)
{
    constexpr size_t kDuplicates = 300;
    Connection connection;
    ASSERT_TRUE(connection.accepted);
    // This one byte is left unread, so the server's end stays readable. All duplicates share the
    // connection, so every entry polled below reports it.
    ASSERT_EQ(connection.client.write("x", 1), 1);
    ASSERT_TRUE(connection.client.waitForBytesWritten(kPatienceMs));
    std::vector<WSAPOLLFD> entries{{connection.serverSocket(), POLLRDNORM, 0}};
    for (size_t i = 0; i < kDuplicates; ++i) {
        const SOCKET duplicate = duplicateOf(connection.serverSocket());
        // Stops adding but does not end the test: the size check below reports the shortage, and
        // the duplicates already made still get closed.
        if (duplicate == INVALID_SOCKET)
            break;
        entries.push_back({duplicate, POLLRDNORM, 0});
    }
    EXPECT_EQ(entries.size(), kDuplicates + 1);
    // WSAPoll returns the number of entries with something to report, here all 301.
    EXPECT_EQ(WSAPoll(entries.data(), ULONG(entries.size()), kPatienceMs), int(entries.size()))
        << WSAGetLastError();
    for (const WSAPOLLFD& entry : entries)
        EXPECT_EQ(entry.revents, POLLRDNORM);
    // Entry 0 is Qt's own descriptor, so closing starts at 1.
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(closesocket(entries[i].fd), 0);
}

// Says which of the two descriptors goes first. The one left must still carry data, and closing it
// must end the connection.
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
        // The client sees the end only now, since the kernel keeps a TCP connection up while a
        // descriptor still refers to it.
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

// On failure the test is marked as failed, and the caller gets a zeroed record.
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

// The lambdas are plain function pointers, so they capture nothing and get their sockets through
// Subjects. The error is read after refused returns, so the call under test must be the last
// socket call a row makes.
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
         // The record stands for this duplicate, not for the connection. Closing the duplicate
         // before the record is taken up leaves nothing to take up, although the connection itself
         // is still open.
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
         // When a record is given, the family must be FROM_PROTOCOL_INFO as well; a concrete one
         // is refused.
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
    // Made and closed after the file is opened, because Linux hands out the lowest free descriptor
    // number and a later open could bring this one back to life. The row that makes a duplicate of
    // its own closes it again before the later rows use this number.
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

// The port goes in as 0 and comes back as the one the listener got, which the tests then connect
// to or try to bind again.
SOCKET openListener(uint16_t& port)
{
    return openDualStackListener(port, 4);
}

TEST(WinsockTest, AListenerTakesIpv4ClientsAndAcceptsWithoutWaitingWhenNonBlocking)
{
    uint16_t port = 0;
    const SOCKET listener = openListener(port);
    ASSERT_NE(listener, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_NE(port, 0);

    // Set before the first accept: no client exists yet, so a blocking call would wait for ever.
    u_long nonBlocking = 1;
    ASSERT_EQ(ioctlsocket(listener, FIONBIO, &nonBlocking), 0);
    EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    QTcpSocket client;
    client.connectToHost(QHostAddress("127.0.0.1"), port);
    ASSERT_TRUE(client.waitForConnected(kPatienceMs));
    // The client's connect can finish before the listener has the connection ready, and a
    // non-blocking accept would then fail. Polling first removes that race.
    WSAPOLLFD entry{listener, POLLRDNORM, 0};
    ASSERT_EQ(WSAPoll(&entry, 1, kPatienceMs), 1);
    sockaddr_in6 peer{};
    int peerLength = sizeof peer;
    const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    ASSERT_NE(accepted, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_EQ(peer.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(peer.sin6_port), client.localPort());
    // The IPv4 peer as an IPv4-mapped IPv6 address.
    const UCHAR mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(peer.sin6_addr.s6_addr, mapped, sizeof mapped), 0);
    // Like its listener, the new socket does not wait: nothing has been sent to it yet.
    char byte = 0;
    // Linux does not pass the non-blocking mode from a listener to the sockets it accepts, while
    // Winsock does. Without it this recv would hang, as the client sends nothing.
    EXPECT_EQ(recv(accepted, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    const int on = 1;
    EXPECT_EQ(setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                         sizeof on),
              0);
    EXPECT_EQ(closesocket(accepted), 0);
    EXPECT_EQ(closesocket(listener), 0);
}

TEST(WinsockTest, AnExclusivePortCannotBeBoundTwice)
{
    uint16_t port = 0;
    const SOCKET first = openListener(port);
    ASSERT_NE(first, INVALID_SOCKET) << WSAGetLastError();
    const SOCKET second = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_NE(second, INVALID_SOCKET);
    const int on = 1;
    EXPECT_EQ(setsockopt(second, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                         reinterpret_cast<const char*>(&on), sizeof on),
              0);
    // The address itself stays zero, the IPv6 wildcard, so the bind asks for the port on every
    // local address and meets the first listener there.
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    EXPECT_EQ(bind(second, reinterpret_cast<const sockaddr*>(&address), sizeof address),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    closesocket(second);
    closesocket(first);
}

struct AcceptWakeCase
{
    const char* what;
    int (*end)(SOCKET listener);
};

constexpr AcceptWakeCase kAcceptWakes[] = {
    {"closing the listener", [](SOCKET listener) { return closesocket(listener); }},
    {"shutting the listener down", [](SOCKET listener) { return shutdown(listener, SD_BOTH); }},
};

// On Linux neither closing nor shutting down ends a wait in accept by itself; the stand-in must
// end it, as Windows does, or a thread that serves a listener could never be joined.
TEST(WinsockTest, EndingAListenerWakesAThreadWaitingToAccept)
{
    for (const AcceptWakeCase& item : kAcceptWakes) {
        SCOPED_TRACE(item.what);
        uint16_t port = 0;
        const SOCKET listener = openListener(port);
        ASSERT_NE(listener, INVALID_SOCKET) << WSAGetLastError();
        std::atomic<pid_t> waiter{0};
        // std::launch::async is needed so that accept waits on a thread of its own; a deferred
        // task would not start until get().
        auto accepted = std::async(std::launch::async, [&] {
            waiter = gettid();
            const SOCKET socket = accept(listener, nullptr, nullptr);
            // The error is fetched on this thread because WSAGetLastError keeps one value per
            // thread.
            return std::pair(socket, WSAGetLastError());
        });
        // The listener may be ended only once the thread really sleeps in the kernel. Ending it
        // sooner would test a refused call and not a wake-up. Either system call may lie behind
        // accept, so both are looked for.
        ASSERT_TRUE(sleepsInSyscall(waiter, {SYS_accept, SYS_accept4},
                                    std::chrono::milliseconds(kPatienceMs)));

        item.end(listener);
        ASSERT_EQ(accepted.wait_for(std::chrono::milliseconds(kPatienceMs)),
                  std::future_status::ready);
        const auto [socket, error] = accepted.get();
        EXPECT_EQ(socket, INVALID_SOCKET);
        EXPECT_EQ(error, WSAEINTR);
        // After a shutdown the descriptor is still open and has to be closed here. After the
        // closing case this second close is merely refused.
        closesocket(listener);
    }
}

TEST(WinsockTest, AcceptRefusesASocketThatDoesNotListen)
{
    const SOCKET idle = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_NE(idle, INVALID_SOCKET);
    // The socket is blocking but was never bound or set to listen, so the call must fail at once
    // and not wait for a client.
    EXPECT_EQ(accept(idle, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(idle);
}

} // namespace
} // namespace Vonari
