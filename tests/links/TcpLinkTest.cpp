#include "links/TcpLink.h"
#include "links/TcpLinkListener.h"

#include "support/BytePattern.h"
#include "support/LoopbackLink.h"
#include "support/ListenerPort.h"
#include "support/TcpPeer.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;
constexpr int64_t kBlock = IBuffer::kStagingBlockBytes;

bool isZero(const LinkStats& s)
{
    return s.queuedBytes == 0 && s.capacityBytes == 0 && s.rttMicros == 0 && s.sendRate == 0
           && s.blockedMicros == 0 && s.congestionWindow == 0 && s.outstandingBytes == 0;
}

void writeAll(ILink& link, const QByteArray& bytes)
{
    ASSERT_EQ(link.write(bytes.constData(), bytes.size()), bytes.size());
}

// The descriptors this process holds open now, as the kernel lists them.
int openDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size());
}

// One more loopback connection, its server end a plain Qt socket, its peer reading.
class PlainConnection
{
public:
    PlainConnection()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        peer = std::make_unique<TcpPeer>(server.serverPort());
        if (server.waitForNewConnection(kPatienceMs))
            socket.reset(server.nextPendingConnection());
    }

    QTcpServer server;
    std::unique_ptr<TcpPeer> peer;
    std::unique_ptr<QTcpSocket> socket;
};

struct OrderCase
{
    int order;
    std::array<char, 2> u16;  // 0x0102
    std::array<char, 4> u32;  // 0x03040506
    std::array<char, 8> u64;  // 0x0708090A0B0C0D0E
};

constexpr OrderCase kOrders[] = {
    {ILink::BigEndian, {1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13, 14}},
    {ILink::LittleEndian, {2, 1}, {6, 5, 4, 3}, {14, 13, 12, 11, 10, 9, 8, 7}},
};

TEST(TcpLinkTest, BytesArriveWholeAndInOrderInEitherByteOrder)
{
    for (const OrderCase& item : kOrders) {
        SCOPED_TRACE(item.order);
        LoopbackLink loop;
        ASSERT_TRUE(loop.link);
        ILink& link = *loop.link;
        link.setByteOrder(item.order);
        EXPECT_EQ(link.byteOrder(), item.order);
        link.tune();

        // The 16-bit value straddles the first block; the tail spans several writer chunks.
        const QByteArray head = bytePattern(kBlock - 1);
        const QByteArray tail = bytePattern(300'000, 7);
        IBuffer& out = link.buffer();
        out.writeRawData(head.constData(), static_cast<int>(head.size()));
        out.put(uint16_t(0x0102)).put(uint32_t(0x03040506)).put(uint64_t(0x0708090A0B0C0D0E));
        out.put(int8_t(-1));
        out.writeRawData(tail.constData(), static_cast<int>(tail.size()));
        out.flush();

        const QByteArray expected = head + QByteArray(item.u16.data(), 2)
                                    + QByteArray(item.u32.data(), 4)
                                    + QByteArray(item.u64.data(), 8) + '\xff' + tail;
        ASSERT_TRUE(loop.peer->waitForReceived(expected.size()));
        EXPECT_EQ(loop.peer->received(), expected);
        EXPECT_EQ(out.totalBytes(), expected.size());
    }
}

TEST(TcpLinkTest, ReadsWhatThePeerSendsInEitherByteOrder)
{
    for (const OrderCase& item : kOrders) {
        SCOPED_TRACE(item.order);
        LoopbackLink loop;
        ASSERT_TRUE(loop.link);
        ILink& link = *loop.link;
        link.setByteOrder(item.order);
        loop.peer->send(QByteArray(item.u16.data(), 2) + QByteArray(item.u32.data(), 4) + "rest");
        ASSERT_TRUE(waitUntil([&] { return link.bytesAvailable() >= 10; }, kPatienceMs));

        uint16_t u16 = 0;
        uint32_t u32 = 0;
        link.stream().read(u16).read(u32);
        EXPECT_EQ(u16, 0x0102);
        EXPECT_EQ(u32, 0x03040506u);
        char peeked[2] = {};
        EXPECT_EQ(link.peek(peeked, 2), 2);
        EXPECT_EQ(QByteArray(peeked, 2), "re");
        EXPECT_EQ(link.readAll(), "rest");
        EXPECT_EQ(link.read(peeked, 2), 0);
    }
}

TEST(TcpLinkTest, AnUntunedLinkWritesThroughItsSocket)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    const int threadsBefore = threadCount();
    writeAll(link, "hello");
    ASSERT_TRUE(loop.peer->waitForReceived(5));
    EXPECT_EQ(loop.peer->received(), "hello");
    EXPECT_EQ(threadCount(), threadsBefore);

    // Without a writer, a wait of 0 ms answers from the queue as it stands.
    link.buffer().put(uint8_t(1));
    EXPECT_FALSE(link.waitUntilQueuedBelow(1, 0));
    EXPECT_TRUE(link.waitUntilQueuedBelow(2, 0));
    EXPECT_FALSE(link.noticeWhenQueuedBelow(2, [] {})) << "no writer thread to give notice";
}

TEST(TcpLinkTest, TuningTwiceLeavesOneWriterAndDeletionJoinsIt)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    const int threadsBefore = threadCount();
    loop.link->tune();
    EXPECT_EQ(threadCount(), threadsBefore + 1);
    loop.link->tune();
    EXPECT_EQ(threadCount(), threadsBefore + 1);
    writeAll(*loop.link, "after two tunes");
    ASSERT_TRUE(loop.peer->waitForReceived(15));
    EXPECT_EQ(loop.peer->received(), "after two tunes");
    loop.link.reset();
    EXPECT_TRUE(threadsReturnTo(threadsBefore));
}

TEST(TcpLinkTest, AStalledReaderFillsTheQueueUntilItReadsAgain)
{
    constexpr int64_t kBudget = 1 << 20;
    LoopbackLink loop(false);
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    link.tune();
    // More than the kernel buffers of both ends hold while the peer does not read.
    const QByteArray bytes = bytePattern(32 << 20);
    writeAll(link, bytes);

    EXPECT_FALSE(link.waitUntilQueuedBelow(kBudget, 50));
    LinkStats stats;
    link.stats(stats);
    EXPECT_GT(stats.queuedBytes, kBudget);
    EXPECT_GT(stats.capacityBytes, 0);
    EXPECT_GT(stats.rttMicros, 0);
    EXPECT_GT(stats.congestionWindow, 0);
    EXPECT_GE(stats.outstandingBytes, stats.queuedBytes);

    loop.peer->setReading(true);
    EXPECT_TRUE(link.waitUntilQueuedBelow(kBudget, kPatienceMs));
    ASSERT_TRUE(loop.peer->waitForReceived(bytes.size()));
    EXPECT_EQ(loop.peer->received(), bytes);
    EXPECT_TRUE(link.waitForBytesWritten(kPatienceMs));
    link.stats(stats);
    EXPECT_GT(stats.blockedMicros, 0);
}

struct PeerGoneCase
{
    const char* what;
    bool peerReadsFirst; // false: the peer closes with bytes unread, a reset
    bool linkReads;      // true: the link's socket sees the end before the writer does
};

constexpr PeerGoneCase kPeerGone[] = {
    {"a reset, seen by the writer", false, false},
    {"an orderly close, seen by the writer", true, false},
    {"an orderly close, seen by the socket", true, true},
};

TEST(TcpLinkTest, APeerThatGoesLeavesTheLinkUnconnectedAndItsWriterJoined)
{
    for (const PeerGoneCase& item : kPeerGone) {
        SCOPED_TRACE(item.what);
        LoopbackLink loop(item.peerReadsFirst);
        ASSERT_TRUE(loop.link);
        ILink& link = *loop.link;
        const int threadsBefore = threadCount();
        link.tune();
        writeAll(link, bytePattern(100'000));
        ASSERT_TRUE(link.waitForBytesWritten(kPatienceMs));
        if (item.peerReadsFirst) {
            ASSERT_TRUE(loop.peer->waitForReceived(100'000));
        }
        loop.peer->close();

        if (item.linkReads) {
            ASSERT_TRUE(waitUntil([&] { link.bytesAvailable(); return !link.isConnected(); },
                                  kPatienceMs));
            // The writer stopped before Qt let the descriptor go.
            EXPECT_TRUE(threadsReturnTo(threadsBefore));
        } else {
            writeAll(link, bytePattern(8 << 20));
            ASSERT_TRUE(waitUntil([&] { return !link.isConnected(); }, kPatienceMs));
        }
        EXPECT_EQ(link.state(), ILink::Unconnected);
        LinkStats stats;
        link.stats(stats);
        loop.link.reset();
        EXPECT_TRUE(threadsReturnTo(threadsBefore));
    }
}

// Qt closes the link's descriptor by itself when it reads the connection end, and reports the
// end to the error handler before the state change that stops the writer. Here the handler
// gives the freed number to another connection, as the next accept may, and queues bytes;
// none of them may reach that connection.
TEST(TcpLinkTest, AFreedDescriptorNumberCarriesNoneOfTheWritersBytesToTheNextConnection)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    const auto* socket = loop.link->findChild<QTcpSocket*>();
    ASSERT_NE(socket, nullptr);
    const int number = static_cast<int>(socket->socketDescriptor());
    link.tune();
    PlainConnection next;
    ASSERT_TRUE(next.socket);

    bool handedOn = false;
    link.setErrorHandler([&](int) {
        if (handedOn || fcntl(number, F_GETFD) != -1)
            return;
        ASSERT_EQ(dup2(static_cast<int>(next.socket->socketDescriptor()), number), number);
        handedOn = true;
        writeAll(link, bytePattern(4096));
        EXPECT_TRUE(link.waitForBytesWritten(kPatienceMs));
    });
    loop.peer->close();
    ASSERT_TRUE(waitUntil([&] { link.bytesAvailable(); return !link.isConnected(); }, kPatienceMs));
    ASSERT_TRUE(handedOn);
    ::close(number);

    // The next connection's own bytes follow whatever the writer put into it.
    const QByteArray own = "the next connection's own bytes";
    next.socket->write(own);
    ASSERT_TRUE(next.socket->waitForBytesWritten(kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return next.peer->received().endsWith(own); }, kPatienceMs));
    EXPECT_EQ(next.peer->received().size(), own.size());
}

struct StopCase
{
    const char* what;
    void (*stop)(LoopbackLink& loop);
    bool peerLeaves; // else the peer sees the link end the connection
};

constexpr StopCase kStops[] = {
    {"close", [](LoopbackLink& loop) { loop.link->close(); }, false},
    {"detach", [](LoopbackLink& loop) { loop.link->detach(); }, false},
    {"deletion", [](LoopbackLink& loop) { loop.link.reset(); }, false},
    {"the peer leaving",
     [](LoopbackLink& loop) {
         loop.peer->close();
         ILink& link = *loop.link;
         ASSERT_TRUE(waitUntil([&] { link.bytesAvailable(); return !link.isConnected(); },
                               kPatienceMs));
     },
     true},
};

// The writer sends on a descriptor of its own; every way the link stops the writer closes that
// too, so that nothing leaks and the connection ends with the link's: the peer would not see
// the end while the writer's descriptor held the connection open.
TEST(TcpLinkTest, TheWritersDescriptorGoesWithItsWriter)
{
    for (const StopCase& item : kStops) {
        SCOPED_TRACE(item.what);
        LoopbackLink loop;
        ASSERT_TRUE(loop.link);
        const int threadsBefore = threadCount();
        const int descriptorsBefore = openDescriptors();
        loop.link->tune();
        EXPECT_EQ(openDescriptors(), descriptorsBefore + 1);
        const QByteArray bytes = bytePattern(100'000);
        writeAll(*loop.link, bytes);
        ASSERT_TRUE(loop.peer->waitForReceived(bytes.size()));

        item.stop(loop);
        EXPECT_TRUE(threadsReturnTo(threadsBefore));
        if (!item.peerLeaves) {
            ASSERT_TRUE(loop.peer->waitForServerClose());
        }
        // Qt's and the writer's, and the peer's, which its Qt socket closes on the end.
        EXPECT_EQ(openDescriptors(), descriptorsBefore - 2);
    }
}

TEST(TcpLinkTest, HandlersHearThePeerGo)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    std::vector<int> errors;
    int disconnects = 0;
    link.setErrorHandler([&](int error) { errors.push_back(error); });
    link.setDisconnectedHandler([&] { ++disconnects; });
    loop.peer->close();
    ASSERT_TRUE(waitUntil([&] { link.bytesAvailable(); return !link.isConnected(); }, kPatienceMs));
    EXPECT_EQ(errors, std::vector<int>{QAbstractSocket::RemoteHostClosedError});
    EXPECT_EQ(disconnects, 1);
}

// A session that sleeps on something else hears of the client's bytes, and of its going, from
// the link's watch: once each time, until it has taken in what arrived, and never of what its
// own reads take in. Before the link moves to its session, it lives on a thread with an event
// loop (the waiting room's), which takes bytes in by itself, so that the watch may find none:
// what that loop takes in is announced too.
TEST(TcpLinkTest, ReadyReadHandlerAnnouncesArrivalsWithoutTheSessionLooking)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    std::atomic<int> announced{0};
    link.setReadyReadHandler([&] { ++announced; });
    loop.peer->send("ab");
    EXPECT_TRUE(waitUntil([&] { return announced.load() == 1; }, kPatienceMs));
    // Unread, the watch stays quiet, and the loop takes the bytes in.
    EXPECT_TRUE(serveUntil([&] { return announced.load() == 2; }, kPatienceMs));
    EXPECT_EQ(link.bytesAvailable(), 2);
    loop.peer->send("c");
    EXPECT_TRUE(waitUntil([&] { return announced.load() == 3; }, kPatienceMs));
    EXPECT_EQ(link.bytesAvailable(), 3);
    EXPECT_EQ(announced.load(), 3);
    loop.peer->close();
    EXPECT_TRUE(waitUntil([&] { return announced.load() == 4; }, kPatienceMs))
        << "the peer's going";
    link.clearHandlers();
}

struct ErrorCase
{
    QAbstractSocket::SocketError error;
    bool heard;
};

constexpr ErrorCase kErrors[] = {
    {QAbstractSocket::ConnectionRefusedError, true},
    {QAbstractSocket::RemoteHostClosedError, true},
    {QAbstractSocket::HostNotFoundError, false},
    {QAbstractSocket::SocketAccessError, true},
    {QAbstractSocket::SocketResourceError, true},
    {QAbstractSocket::SocketTimeoutError, false},
    {QAbstractSocket::DatagramTooLargeError, false},
    {QAbstractSocket::NetworkError, true},
    {QAbstractSocket::AddressInUseError, false},
    {QAbstractSocket::UnknownSocketError, false},
};

TEST(TcpLinkTest, TheErrorHandlerHearsOnlyConnectionFailures)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    for (const ErrorCase& item : kErrors) {
        SCOPED_TRACE(item.error);
        int heard = -2;
        loop.link->setErrorHandler([&](int error) { heard = error; });
        ASSERT_TRUE(QMetaObject::invokeMethod(loop.link.get(), "onError", Qt::DirectConnection,
                                              Q_ARG(QAbstractSocket::SocketError, item.error)));
        EXPECT_EQ(heard, item.heard ? int(item.error) : -2);
    }
    loop.link->clearHandlers();
}

TEST(TcpLinkTest, CloseSendsWhatWasQueuedFirst)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    loop.link->tune();
    const QByteArray bytes = bytePattern(300'000);
    writeAll(*loop.link, bytes);
    loop.link->close();
    EXPECT_FALSE(loop.link->isConnected());
    ASSERT_TRUE(loop.peer->waitForServerClose());
    EXPECT_EQ(loop.peer->received(), bytes);
}

TEST(TcpLinkTest, DetachLeavesAnInertLink)
{
    LoopbackLink loop;
    ASSERT_TRUE(loop.link);
    ILink& link = *loop.link;
    const int threadsBefore = threadCount();
    link.tune();
    link.buffer().put(uint32_t(1));
    link.detach();
    EXPECT_TRUE(threadsReturnTo(threadsBefore));

    EXPECT_EQ(link.state(), ILink::Unconnected);
    EXPECT_TRUE(link.peerAddress().isEmpty());
    EXPECT_EQ(link.write("x", 1), 0);
    EXPECT_EQ(link.bytesAvailable(), 0);
    EXPECT_TRUE(link.readAll().isEmpty());
    EXPECT_FALSE(link.waitForReadyRead(kPatienceMs));
    EXPECT_FALSE(link.waitForBytesWritten(kPatienceMs));
    EXPECT_FALSE(link.waitUntilQueuedBelow(1, kPatienceMs));
    EXPECT_EQ(link.buffer().totalBytes(), 0);
    LinkStats stats;
    stats.queuedBytes = 5;
    link.stats(stats);
    EXPECT_TRUE(isZero(stats));
    link.tune();
    link.close();
    EXPECT_TRUE(loop.peer->waitForServerClose());
}

TEST(TcpLinkListenerTest, ListenFailsOnAPortAnotherSocketHolds)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    TcpLinkListener listener{Clock::steady()};
    EXPECT_TRUE(listener.usesPort());
    EXPECT_FALSE(listener.listen(holder.serverPort()));
    EXPECT_FALSE(listener.isListening());
    EXPECT_FALSE(listener.errorString().isEmpty());
}

TEST(TcpLinkListenerTest, ListensAgainAfterCloseAndHandsOutNothingUnasked)
{
    TcpLinkListener listener{Clock::steady()};
    ASSERT_TRUE(listener.listen(0));
    const uint16_t port = listenerPort(listener);
    EXPECT_EQ(listener.nextPendingConnection(), nullptr);
    listener.close();
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(listener.listen(port));
    EXPECT_TRUE(listener.isListening());
}

} // namespace
} // namespace Vonari
