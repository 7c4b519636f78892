#include "links/TcpLink.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MutexLock.h"
#include "base/TimeUnits.h"
#include "links/ArrivalWatch.h"
#include "links/SocketWriter.h"

#include <QHostAddress>
#include <QTcpSocket>

// Windows declares mstcpip.h's types in winsock2.h, so it comes first.
#include <winsock2.h>
#include <mstcpip.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace Vonari {

namespace {

// The transport errors a handler hears of; the others (host not found, time-outs, datagram
// sizes, proxies, unknown) are dropped.
constexpr QAbstractSocket::SocketError kReportedErrors[] = {
    QAbstractSocket::ConnectionRefusedError, QAbstractSocket::RemoteHostClosedError,
    QAbstractSocket::SocketAccessError,      QAbstractSocket::SocketResourceError,
    QAbstractSocket::NetworkError,
};

constexpr int kExpeditedForwarding = 0xB8; // DSCP 46 in the type-of-service byte
constexpr ULONG kKeepAliveIdleMs = 30000;
constexpr ULONG kKeepAliveIntervalMs = 10000;

} // namespace

TcpLink::TcpLink(QTcpSocket* socket, Clock& clock, QObject* parent)
    : ILink(parent)
    , clock_(clock)
    , sampler_(TcpFigureSource::system(), clock)
    , socket_(socket)
    , stream_(*this, BigEndian)
{
    if (socket_ == nullptr)
        return;
    socket_->setParent(this);
    buffer_.setSocket(socket_);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpLink::onDisconnected);
    // While the link's thread runs an event loop, Qt may take bytes in before the watch looks
    // at the socket, and the watch would then not see them: Qt's word announces them too.
    connect(socket_, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpLink::onError);
    // Qt lets its descriptor go when the socket closes (after aboutToClose) or sees the
    // connection end (just before stateChanged); then the writer's one must go too, so that
    // the peer sees the end.
    connect(socket_, &QTcpSocket::aboutToClose, this, &TcpLink::stopWriter);
    connect(socket_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::ConnectedState)
            stopWriter();
    });
}

TcpLink::~TcpLink()
{
    dropWriter();
    releaseSocket();
}

int TcpLink::state() const
{
    if (socket_ == nullptr || (writer_ && writer_->isDead()))
        return Unconnected;
    switch (socket_->state()) {
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::ClosingState:
        return Closing;
    default:
        return Unconnected;
    }
}

bool TcpLink::isConnected() const
{
    return state() == Connected;
}

QString TcpLink::peerAddress() const
{
    return socket_ ? socket_->peerAddress().toString() : QString();
}

int64_t TcpLink::bytesAvailable()
{
    if (socket_ == nullptr)
        return 0;
    // Takes in what has arrived, without waiting, also when part of a message is already
    // buffered: the rest of it, or the peer's close, is only seen by reading the socket. While
    // the watch has announced nothing since its rearm there is nothing new to take in, and an
    // idle session's turns cost no system call here.
    if (watch_ == nullptr || !watch_->quiet())
        takeIn(0);
    return socket_ ? socket_->bytesAvailable() : 0;
}

int64_t TcpLink::read(char* data, int64_t maximum)
{
    if (socket_ == nullptr || data == nullptr || maximum <= 0)
        return 0;
    return std::max<int64_t>(socket_->read(data, maximum), 0);
}

int64_t TcpLink::peek(char* data, int64_t maximum)
{
    if (socket_ == nullptr || data == nullptr || maximum <= 0)
        return 0;
    return std::max<int64_t>(socket_->peek(data, maximum), 0);
}

QByteArray TcpLink::readAll()
{
    return socket_ ? socket_->readAll() : QByteArray();
}

int64_t TcpLink::write(const char* data, int64_t length)
{
    if (socket_ == nullptr || data == nullptr || length <= 0)
        return 0;
    buffer_.writeAll(data, length);
    return length;
}

void TcpLink::stats(LinkStats& stats)
{
    stats = {};
    if (socket_ == nullptr)
        return;
    stats.queuedBytes = queuedBytes();
    if (writer_)
        stats.blockedMicros = writer_->blockedMicros();
    stats.outstandingBytes = stats.queuedBytes;
    const qintptr descriptor = socket_->socketDescriptor();
    if (descriptor != -1)
        sampler_.sample(static_cast<SOCKET>(descriptor), stats, buffer_.totalBytes());
}

int64_t TcpLink::queuedBytes() const
{
    int64_t queued = buffer_.stagedBytes() + socket_->bytesToWrite();
    if (writer_)
        queued += writer_->queuedBytes();
    return queued;
}

void TcpLink::flush()
{
    buffer_.flush();
    if (!writer_ && socket_)
        socket_->flush();
}

bool TcpLink::waitForReadyRead(int milliseconds)
{
    if (socket_ == nullptr)
        return false;
    return takeIn(milliseconds);
}

bool TcpLink::takeIn(int milliseconds)
{
    takingIn_ = true;
    const bool ready = socket_->waitForReadyRead(milliseconds);
    takingIn_ = false;
    if (watch_)
        watch_->rearm();
    return ready;
}

bool TcpLink::waitForBytesWritten(int milliseconds)
{
    if (socket_ == nullptr)
        return false;
    return writer_ ? writer_->waitDrained(milliseconds) : socket_->waitForBytesWritten(milliseconds);
}

bool TcpLink::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    if (socket_ == nullptr)
        return false;
    if (writer_)
        return writer_->waitUntilQueuedBelow(budgetBytes, milliseconds);
    // Without a writer the queue moves only inside Qt's waits, each of which ends once some of
    // it has gone. A wait may run the link's handlers, which may give the socket up.
    const int64_t deadline = deadlineAfter(clock_.nowNs(), int64_t{milliseconds} * 1000);
    for (;;) {
        if (queuedBytes() < budgetBytes)
            return true;
        const int64_t leftNs = deadline - clock_.nowNs();
        if (leftNs <= 0 || !socket_->waitForBytesWritten(int(msRoundedUp(leftNs))))
            return socket_ != nullptr && queuedBytes() < budgetBytes;
        if (socket_ == nullptr)
            return false;
    }
}

bool TcpLink::noticeWhenQueuedBelow(int64_t budgetBytes, Handler notice)
{
    // Without a writer thread the queue moves only inside this link's own calls.
    if (writer_ == nullptr)
        return false;
    writer_->noticeWhenQueuedBelow(budgetBytes, std::move(notice));
    return true;
}

void TcpLink::close()
{
    if (socket_ == nullptr)
        return;
    // What the session queued last (a refusal's reason, say) still goes out, within a bound.
    if (writer_)
        writer_->waitDrained(kCloseDrainMs);
    stopWriter();
    socket_->close();
}

void TcpLink::detach()
{
    dropWriter();
    if (socket_ == nullptr)
        return;
    buffer_.setSocket(nullptr);
    buffer_.reset();
    releaseSocket();
}

void TcpLink::tune()
{
    if (socket_ == nullptr)
        return;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_->setSocketOption(QAbstractSocket::TypeOfServiceOption, kExpeditedForwarding);
    const qintptr descriptor = socket_->socketDescriptor();
    if (descriptor == -1)
        return;
    if (!writer_) {
        // Without a descriptor of its own, the link writes through Qt's socket.
        writerSocket_ = UniqueSocket::duplicateOf(static_cast<SOCKET>(descriptor));
        if (writerSocket_) {
            writer_ = std::make_unique<SocketWriter>(writerSocket_.get(), clock_);
            buffer_.setWriter(writer_.get());
        }
    }
    setKeepAlive(static_cast<SOCKET>(descriptor));
}

void TcpLink::setKeepAlive(SOCKET socket)
{
    tcp_keepalive values{1, kKeepAliveIdleMs, kKeepAliveIntervalMs};
    DWORD returned = 0;
    if (WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr)
        != 0)
        logError("keepalive WSAIoctl failed: %d", WSAGetLastError());
}

void TcpLink::setByteOrder(int order)
{
    buffer_.setByteOrder(order);
    stream_.setByteOrder(order);
}

int TcpLink::byteOrder() const
{
    return buffer_.byteOrder();
}

void TcpLink::moveToThread(QThread* thread)
{
    if (thread == nullptr)
        return;
    setParent(nullptr);
    if (socket_) {
        // The session thread runs no event loop: Qt takes bytes in only inside the session's
        // own calls, which need no announcement, and the watch alone announces.
        disconnect(socket_, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
        socket_->setParent(nullptr);
        socket_->moveToThread(thread);
    }
    QObject::moveToThread(thread);
}

void TcpLink::setReadyReadHandler(Handler handler)
{
    {
        MutexLock lock(readyReadMutex_);
        readyReadHandler_ = std::move(handler);
    }
    if (watch_ || socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    const auto descriptor = static_cast<SOCKET>(socket_->socketDescriptor());
    if (UniqueSocket watched = UniqueSocket::duplicateOf(descriptor))
        watch_ = std::make_unique<ArrivalWatch>(std::move(watched), [this] { announceArrival(); });
    else
        socket_->abort(); // unwatched, its session would never hear of the client's bytes
}

void TcpLink::setDisconnectedHandler(Handler handler)
{
    disconnectedHandler_ = std::move(handler);
}

void TcpLink::setErrorHandler(ErrorHandler handler)
{
    errorHandler_ = std::move(handler);
}

void TcpLink::clearHandlers()
{
    {
        MutexLock lock(readyReadMutex_);
        readyReadHandler_ = {};
    }
    disconnectedHandler_ = {};
    errorHandler_ = {};
}

void TcpLink::announceArrival()
{
    MutexLock lock(readyReadMutex_);
    if (readyReadHandler_)
        readyReadHandler_();
}

void TcpLink::onReadyRead()
{
    if (!takingIn_)
        announceArrival();
}

void TcpLink::onDisconnected()
{
    if (disconnectedHandler_)
        disconnectedHandler_();
}

void TcpLink::onError(QAbstractSocket::SocketError error)
{
    if (errorHandler_ && std::ranges::find(kReportedErrors, error) != std::end(kReportedErrors))
        errorHandler_(static_cast<int>(error));
}

void TcpLink::stopWriter()
{
    if (writer_)
        writer_->stop();
    writerSocket_.reset();
    watch_.reset();
}

void TcpLink::dropWriter()
{
    buffer_.setWriter(nullptr);
    writer_.reset();
    writerSocket_.reset();
    watch_.reset();
}

void TcpLink::releaseSocket()
{
    if (socket_ == nullptr)
        return;
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->blockSignals(true);
    socket->disconnect();
    socket->setParent(nullptr);
    socket->abort();
    delete socket;
}

} // namespace Vonari
