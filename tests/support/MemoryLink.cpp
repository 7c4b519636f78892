#include "support/MemoryLink.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace Vonari {

namespace {

std::chrono::milliseconds boundedWait(int milliseconds)
{
    return std::chrono::milliseconds(std::max(milliseconds, 0));
}

// Waits on clock until ready holds or the time is up; returns ready() as last tested.
template <typename Ready>
bool waitOn(Clock& clock, MutexLock& lock, std::condition_variable& cv,
            int milliseconds, Ready ready)
{
    const int64_t deadline = deadlineAfter(clock.nowNs(), int64_t{milliseconds} * 1000);
    return clock.waitUntil(lock, cv, deadline, ready);
}

} // namespace

MemoryLink::Buffer::Buffer(MemoryLink& link)
    : StagingBuffer(BigEndian)
    , link_(link)
{
}

bool MemoryLink::Buffer::isOpen() const
{
    return link_.isConnected();
}

bool MemoryLink::Buffer::pushOn(const char* data, int64_t length)
{
    {
        MutexLock lock(link_.channel_->mutex);
        link_.channel_->written.append(data, static_cast<qsizetype>(length));
        ++link_.channel_->pushes;
    }
    link_.channel_->changed.notify_all();
    return true;
}

MemoryLink::MemoryLink(bool network, QObject* parent, Clock& clock)
    : ILink(parent)
    , network_(network)
    , clock_(clock)
    , buffer_(*this)
    , stream_(*this, BigEndian)
{
}

MemoryLink::~MemoryLink() = default;

void MemoryPeer::feed(const QByteArray& bytes)
{
    ILink::Handler handler;
    {
        MutexLock lock(channel->mutex);
        if (!channel->connected() || bytes.isEmpty())
            return;
        channel->received.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        handler = channel->readyReadHandler;
    }
    channel->changed.notify_all();
    if (handler)
        handler();
}

QByteArray MemoryPeer::takeWritten()
{
    MutexLock lock(channel->mutex);
    return std::exchange(channel->written, QByteArray());
}

bool MemoryPeer::waitForWritten(size_t count, int milliseconds)
{
    MutexLock lock(channel->mutex);
    return channel->changed.wait_for(lock.native(), boundedWait(milliseconds), [&] {
        return static_cast<size_t>(channel->written.size()) >= count;
    });
}

void MemoryPeer::closeFromPeer()
{
    ILink::Handler handler;
    {
        MutexLock lock(channel->mutex);
        if (!channel->connected())
            return;
        // Bytes that arrived before the peer went stay readable, as on a real transport.
        channel->state = ILink::Unconnected;
        handler = channel->disconnectedHandler;
    }
    channel->changed.notify_all();
    if (handler)
        handler();
}

bool MemoryPeer::isConnected() const
{
    MutexLock lock(channel->mutex);
    return channel->connected();
}

size_t MemoryPeer::unreadBytes() const
{
    MutexLock lock(channel->mutex);
    return channel->received.unreadBytes();
}

void MemoryPeer::setStats(const LinkStats& stats)
{
    {
        MutexLock lock(channel->mutex);
        channel->stats = stats;
    }
    channel->changed.notify_all();
}

int MemoryPeer::pushCount() const
{
    MutexLock lock(channel->mutex);
    return channel->pushes;
}

int MemoryLink::state() const
{
    MutexLock lock(channel_->mutex);
    return channel_->state;
}

bool MemoryLink::isConnected() const
{
    return state() == Connected;
}

QString MemoryLink::peerAddress() const
{
    return isConnected() ? QStringLiteral("memory") : QString();
}

int64_t MemoryLink::bytesAvailable()
{
    MutexLock lock(channel_->mutex);
    return static_cast<int64_t>(channel_->received.unreadBytes());
}

int64_t MemoryLink::read(char* data, int64_t maximum)
{
    if (data == nullptr || maximum < 1)
        return 0;
    MutexLock lock(channel_->mutex);
    return static_cast<int64_t>(channel_->received.take(data, static_cast<size_t>(maximum)));
}

int64_t MemoryLink::peek(char* data, int64_t maximum)
{
    if (data == nullptr || maximum < 1)
        return 0;
    MutexLock lock(channel_->mutex);
    return static_cast<int64_t>(channel_->received.peek(data, static_cast<size_t>(maximum)));
}

QByteArray MemoryLink::readAll()
{
    MutexLock lock(channel_->mutex);
    QByteArray bytes(channel_->received.unreadData(), static_cast<qsizetype>(channel_->received.unreadBytes()));
    channel_->received.clear();
    return bytes;
}

int64_t MemoryLink::write(const char* data, int64_t length)
{
    if (data == nullptr || length <= 0 || !isConnected())
        return 0;
    for (int64_t done = 0; done < length;) {
        const int chunk = static_cast<int>(
            std::min<int64_t>(length - done, std::numeric_limits<int>::max()));
        buffer_.writeRawData(data + done, chunk);
        done += chunk;
    }
    buffer_.flush();
    return length;
}

void MemoryLink::stats(LinkStats& stats)
{
    stats = LinkStats();
    MutexLock lock(channel_->mutex);
    if (channel_->connected())
        stats = channel_->stats;
}

void MemoryLink::flush()
{
    buffer_.flush();
}

bool MemoryLink::waitForReadyRead(int milliseconds)
{
    MutexLock lock(channel_->mutex);
    waitOn(clock_, lock, channel_->changed, milliseconds,
           [&] { return !channel_->received.isEmpty() || !channel_->connected(); });
    return !channel_->received.isEmpty();
}

bool MemoryLink::waitForBytesWritten(int)
{
    // Memory takes every push at once: there is never anything left to drain.
    return isConnected();
}

bool MemoryLink::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    MutexLock lock(channel_->mutex);
    waitOn(clock_, lock, channel_->changed, milliseconds, [&] {
        return !channel_->connected() || channel_->stats.queuedBytes < budgetBytes;
    });
    return channel_->connected() && channel_->stats.queuedBytes < budgetBytes;
}

void MemoryLink::close()
{
    endLocally();
}

void MemoryLink::detach()
{
    endLocally();
}

void MemoryLink::endLocally()
{
    {
        MutexLock lock(channel_->mutex);
        channel_->state = Unconnected;
        channel_->received.clear();
    }
    channel_->changed.notify_all();
    buffer_.reset();
}

void MemoryLink::setByteOrder(int order)
{
    buffer_.setByteOrder(order);
    stream_.setByteOrder(order);
}

int MemoryLink::byteOrder() const
{
    return buffer_.byteOrder();
}

void MemoryLink::moveToThread(QThread* thread)
{
    if (thread == nullptr)
        return;
    setParent(nullptr);
    QObject::moveToThread(thread);
}

void MemoryLink::setReadyReadHandler(Handler handler)
{
    MutexLock lock(channel_->mutex);
    channel_->readyReadHandler = std::move(handler);
}

void MemoryLink::setDisconnectedHandler(Handler handler)
{
    MutexLock lock(channel_->mutex);
    channel_->disconnectedHandler = std::move(handler);
}

void MemoryLink::setErrorHandler(ErrorHandler handler)
{
    MutexLock lock(channel_->mutex);
    channel_->errorHandler = std::move(handler);
}

void MemoryLink::clearHandlers()
{
    MutexLock lock(channel_->mutex);
    channel_->readyReadHandler = Handler();
    channel_->disconnectedHandler = Handler();
    channel_->errorHandler = ErrorHandler();
}

} // namespace Vonari
