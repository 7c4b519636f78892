#include "usb/UsbLink.h"

#include "base/Clock.h"
#include "base/MutexLock.h"
#include "usb/UsbLinkTie.h"
#include "usb/UsbSessionManager.h"

#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace Vonari {

namespace {

constexpr int64_t kRoomWaitNs = std::chrono::nanoseconds(IUsbPipe::kRoomWait).count();

// Waits for room in the pipe's send queue until deadlineNs on the manager's clock, judging the
// time after the wait: room found only as the time ran out is too late. False then, and at
// once when the pipe has stopped: a stopped pipe frees no more room.
bool waitForRoom(IUsbPipe& pipe, Clock& clock, int64_t deadlineNs)
{
    while (pipe.bytesToWrite() >= pipe.sendQueueCapacity()) {
        if (!pipe.isOpen())
            return false;
        pipe.waitForRoom(clock, deadlineNs);
        if (clock.nowNs() >= deadlineNs)
            return false;
    }
    return true;
}

} // namespace

UsbLink::UsbLink(UsbSessionManager& manager, QObject* parent)
    : ILink(parent)
    , tie_(std::make_shared<UsbLinkTie>(manager, *this))
    , buffer_(*this)
    , stream_(*this, BigEndian)
{
    received_.reserve(kReceiveReserveBytes);
}

UsbLink::~UsbLink()
{
    tie_->release(true);
}

int UsbLink::state() const
{
    return isConnected() ? Connected : Unconnected;
}

bool UsbLink::isConnected() const
{
    return open_.load();
}

QString UsbLink::peerAddress() const
{
    return isConnected() ? QStringLiteral("USB") : QString();
}

int64_t UsbLink::bytesAvailable()
{
    MutexLock lock(mutex_);
    return int64_t(received_.unreadBytes());
}

int64_t UsbLink::read(char* data, int64_t maximum)
{
    if (data == nullptr || maximum < 1)
        return 0;
    MutexLock lock(mutex_);
    return int64_t(received_.take(data, size_t(maximum)));
}

int64_t UsbLink::peek(char* data, int64_t maximum)
{
    if (data == nullptr || maximum < 1)
        return 0;
    MutexLock lock(mutex_);
    return int64_t(received_.peek(data, size_t(maximum)));
}

QByteArray UsbLink::readAll()
{
    MutexLock lock(mutex_);
    QByteArray bytes(received_.unreadData(), qsizetype(received_.unreadBytes()));
    received_.clear();
    return bytes;
}

int64_t UsbLink::write(const char* data, int64_t length)
{
    if (!isConnected())
        return -1;
    if (data == nullptr || length <= 0)
        return 0;
    buffer_.writeAll(data, length);
    return length;
}

void UsbLink::stats(LinkStats& stats)
{
    stats = {};
    const std::shared_ptr<IUsbPipe> pipe = currentPipe();
    if (!pipe)
        return;
    stats.queuedBytes = buffer_.stagedBytes() + pipe->bytesToWrite();
    stats.capacityBytes = pipe->sendQueueCapacity();
    stats.outstandingBytes = stats.queuedBytes;
}

void UsbLink::flush()
{
    buffer_.flush();
}

bool UsbLink::waitForReadyRead(int milliseconds)
{
    MutexLock lock(mutex_);
    if (milliseconds > 0)
        readable_.wait_for(lock.native(), std::chrono::milliseconds(milliseconds), [this] {
            mutex_.assertHeld();
            return !received_.isEmpty() || !isConnected();
        });
    return !received_.isEmpty();
}

bool UsbLink::waitForBytesWritten(int milliseconds)
{
    buffer_.flush();
    const std::shared_ptr<IUsbPipe> pipe = currentPipe();
    return pipe && pipe->waitForBytesWritten(milliseconds);
}

bool UsbLink::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    if (queuedBytes() < budgetBytes)
        return true;
    if (milliseconds <= 0)
        return false;
    // Staged bytes leave only once pushed on; the pipe's queue then drains by itself.
    buffer_.flush();
    if (const std::shared_ptr<IUsbPipe> pipe = currentPipe())
        pipe->waitUntilQueuedBelow(budgetBytes - buffer_.stagedBytes(), milliseconds);
    return queuedBytes() < budgetBytes;
}

int64_t UsbLink::queuedBytes()
{
    LinkStats figures;
    stats(figures);
    return figures.queuedBytes;
}

void UsbLink::close()
{
    open_ = false;
    wakeReaders();
}

void UsbLink::detach()
{
    open_ = false;
    tie_->release(false);
    buffer_.reset();
    wakeReaders();
}

void UsbLink::setByteOrder(int order)
{
    buffer_.setByteOrder(order);
    stream_.setByteOrder(order);
}

int UsbLink::byteOrder() const
{
    return buffer_.byteOrder();
}

void UsbLink::setReadyReadHandler(Handler handler)
{
    MutexLock lock(handlerMutex_);
    readyReadHandler_ = std::move(handler);
}

void UsbLink::setDisconnectedHandler(Handler handler)
{
    MutexLock lock(handlerMutex_);
    disconnectedHandler_ = std::move(handler);
}

void UsbLink::setErrorHandler(ErrorHandler handler)
{
    MutexLock lock(handlerMutex_);
    errorHandler_ = std::move(handler);
}

void UsbLink::clearHandlers()
{
    MutexLock lock(handlerMutex_);
    readyReadHandler_ = {};
    disconnectedHandler_ = {};
    errorHandler_ = {};
}

void UsbLink::deliver(const char* data, int64_t length)
{
    if (data == nullptr || length <= 0)
        return;
    {
        MutexLock lock(mutex_);
        received_.append(data, size_t(length));
    }
    readable_.notify_all();
    MutexLock lock(handlerMutex_);
    if (readyReadHandler_)
        readyReadHandler_();
}

ILink::Handler UsbLink::markClosed()
{
    if (closedReported_.exchange(true))
        return {};
    open_ = false;
    wakeReaders();
    MutexLock lock(handlerMutex_);
    return disconnectedHandler_;
}

bool UsbLink::sendFrame(const char* data, int64_t length)
{
    std::shared_ptr<IUsbPipe> pipe;
    Clock* clock = nullptr; // outlives the manager, which a wait for room may see go
    std::optional<int64_t> deadlineNs;
    for (;;) {
        const int64_t sent = tie_->withManager(int64_t{-1}, [&](UsbSessionManager& manager) {
            const int64_t result = manager.sendData(*this, data, length);
            if (result == UsbSessionManager::kNoRoom) {
                pipe = manager.pipe();
                clock = &manager.clock();
            }
            return result;
        });
        if (sent != UsbSessionManager::kNoRoom)
            return sent == length;
        if (!deadlineNs)
            deadlineNs = clock->nowNs() + kRoomWaitNs;
        if (!waitForRoom(*pipe, *clock, *deadlineNs)) {
            // The client decodes one unbroken stream: rather than leave a hole in it, the
            // session ends. A pipe that stopped ends it through its own closed report.
            if (pipe->isOpen())
                tie_->endStalled();
            return false;
        }
    }
}

std::shared_ptr<IUsbPipe> UsbLink::currentPipe()
{
    return tie_->withManager(std::shared_ptr<IUsbPipe>(),
                             [](UsbSessionManager& manager) { return manager.pipe(); });
}

void UsbLink::wakeReaders()
{
    // Through the lock, so that a reader between its test and its wait does not miss the wake.
    {
        MutexLock lock(mutex_);
    }
    readable_.notify_all();
}

} // namespace Vonari
