/*
 * Moves bytes over loopback TCP and times them. receive() and sendAll() share moveAll(), which
 * makes Qt's non-blocking sockets behave like blocking ones. LoopbackPush runs the clock over a
 * sender and a receiving thread, while its subclasses decide how a piece is sent.
 */
#include "support/LoopbackSockets.h"

#include "links/ILink.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFigures.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <algorithm>
#include <thread>

namespace Vonari {
namespace {

// An error or a hang-up also counts as ready, and the next socket call then reports it. The time
// limit applies to one stall, not to the whole transfer.
bool waitFor(SOCKET socket, short events)
{
    WSAPOLLFD entry{socket, events, 0};
    return WSAPoll(&entry, 1, kLoopbackWaitMs) > 0;
}

// Moves all the bytes with one socket call (recv or send) after another; a socket that has
// nothing to give or no room is waited on for the given events.
template <typename Byte>
bool moveAll(SOCKET socket, Byte* data, int64_t length, short events,
             int (*call)(SOCKET, Byte*, int, int))
{
    while (length > 0) {
        // Winsock takes an int length, so a call is capped at 1 GiB.
        const int count = call(socket, data, int(std::min<int64_t>(length, 1 << 30)), 0);
        if (count > 0) {
            data += count;
            // A count of zero means that the peer closed the connection; would-block is the one
            // error worth waiting on.
            length -= count;
        } else if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !waitFor(socket, events)) {
            return false;
        }
    }
    return true;
}

} // namespace

void ensureApplication()
{
    // QCoreApplication keeps references to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "VonariBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

SOCKET descriptorOf(const QTcpSocket& socket)
{
    return static_cast<SOCKET>(socket.socketDescriptor());
}

bool receive(SOCKET socket, char* data, int64_t length)
{
    return moveAll(socket, data, length, POLLRDNORM, recv);
}

bool sendAll(SOCKET socket, const char* data, int64_t length)
{
    return moveAll(socket, data, length, POLLWRNORM, send);
}

LoopbackPush::LoopbackPush(int64_t pieceBytes)
    : piece_(size_t(pieceBytes), '\x5a'), sink_(size_t(pieceBytes))
{
}

double LoopbackPush::push(int pieces)
{
    if (!isConnected())
        return -1;
    const auto start = BenchClock::now();
    // Written by the receiving thread alone and read here only after the join.
    bool received = true;
    std::thread receiver([&] {
        for (int i = 0; i < pieces && received; ++i)
            received = receive(descriptorOf(receiving_), sink_.data(), int64_t(sink_.size()));
    });
    bool sent = true;
    for (int i = 0; i < pieces && sent; ++i)
        sent = sendPiece(piece_.data(), int64_t(piece_.size()));
    // The join puts the last byte's arrival inside the measured time. After a failed send it may
    // last until the receiver's own wait runs out.
    receiver.join();
    const double seconds = secondsSince(start);
    return sent && received ? seconds : -1;
}

PlainSocketPair::PlainSocketPair(int64_t pieceBytes) : LoopbackPush(pieceBytes)
{
    server_.listen(QHostAddress::LocalHost, 0);
    receiving().connectToHost(QHostAddress::LocalHost, server_.serverPort());
    // The accepted socket is also a child of server_. Being declared after it, accepted_ is
    // destroyed first, so the socket is not deleted twice.
    if (receiving().waitForConnected(kLoopbackWaitMs)
        && server_.waitForNewConnection(kLoopbackWaitMs))
        accepted_.reset(server_.nextPendingConnection());
}

bool PlainSocketPair::sendPiece(const char* data, int64_t length)
{
    return sendAll(descriptorOf(*accepted_), data, length);
}

ILink* connectThroughListener(TcpLinkListener& listener, QTcpSocket& client)
{
    // Any free port; the listener's server socket, its child, says which.
    const auto* server = listener.findChild<QTcpServer*>();
    if (!listener.listen(0) || server == nullptr)
        return nullptr;
    client.connectToHost(QHostAddress::LocalHost, server->serverPort());
    if (!client.waitForConnected(kLoopbackWaitMs))
        return nullptr;
    ILink* link = nullptr;
    const auto deadline = BenchClock::now() + std::chrono::milliseconds(kLoopbackWaitMs);
    while (link == nullptr && BenchClock::now() < deadline) {
        // The listener learns of the connection through Qt's event loop, which nothing else runs
        // here, so events are handled in slices of at most 10 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        link = listener.nextPendingConnection();
    }
    return link;
}

} // namespace Vonari
