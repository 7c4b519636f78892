#pragma once

#include "base/Mutex.h"
#include "links/ByteQueue.h"
#include "links/ILink.h"
#include "links/LinkStream.h"
#include "usb/IUsbPipe.h"
#include "usb/UsbLinkBuffer.h"

#include <atomic>
#include <condition_variable>
#include <memory>

namespace Vonari {

class UsbLinkTie;
class UsbSessionManager;

// One client session over the cable: its received bytes are the payloads of the session's
// Data frames, and every block its buffer pushes on leaves as one Data frame. Made by the
// session manager on the USB event thread and never moved; its session thread reads and writes
// while the manager delivers to it and ends it from the USB threads. It reads big-endian and
// writes little-endian until setByteOrder.
class UsbLink final : public ILink
{
    Q_OBJECT

public:
    static constexpr size_t kReceiveReserveBytes = 65536;

    explicit UsbLink(UsbSessionManager& manager, QObject* parent = nullptr);
    // Lets go of the manager first, so that nothing it does reaches a freed link.
    ~UsbLink() override;

    int state() const override;
    bool isConnected() const override;
    QString peerAddress() const override;
    int64_t bytesAvailable() override;
    // Never waits; still hands out what arrived before the link closed.
    int64_t read(char* data, int64_t maximum) override;
    int64_t peek(char* data, int64_t maximum) override;
    QByteArray readAll() override;
    int64_t write(const char* data, int64_t length) override;
    void stats(LinkStats& stats) override;
    void flush() override;
    bool waitForReadyRead(int milliseconds) override;
    bool waitForBytesWritten(int milliseconds) override;
    bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) override;
    // It cannot tell when its queue shrinks.
    bool noticeWhenQueuedBelow(int64_t, Handler) override { return false; }
    // The cable session is not told; pushes are dropped from now on.
    void close() override;
    // The manager drops the link, ending the cable session with a Goodbye when it is still the
    // current one.
    void detach() override;
    void tune() override {}
    IBuffer& buffer() override { return buffer_; }
    IStream& stream() override { return stream_; }
    void setByteOrder(int order) override;
    int byteOrder() const override;
    bool isNetwork() const override { return false; }
    void moveToThread(QThread*) override {}
    // The ready-read handler runs on the USB event thread under the manager's session lock, so
    // it must not write to the link; the disconnected handler runs on whichever USB thread
    // ended the session. The error handler is never called.
    void setReadyReadHandler(Handler handler) override;
    void setDisconnectedHandler(Handler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void clearHandlers() override;

    // The manager's hold on this link.
    const std::shared_ptr<UsbLinkTie>& tie() const { return tie_; }
    // The payload of one of the session's Data frames; the manager calls it under its session
    // lock.
    void deliver(const char* data, int64_t length);

private:
    friend class UsbLinkTie;
    friend class UsbLinkBuffer;

    // The first time: clears the open flag, wakes the readers, and returns the disconnected
    // handler for the caller to run once its locks are released. Empty afterwards.
    Handler markClosed();
    // One Data frame; waits for room in the pipe's send queue as long as the pipe's own writes
    // do, timed by the manager's clock, but never while holding the tie, and not at all once
    // the pipe has stopped running. A frame that found no room in time ends the session.
    bool sendFrame(const char* data, int64_t length);
    // The manager's pipe while the tie holds, null once cut. A reference of the link's own,
    // so that the pipe's figures and waits are asked for outside the tie: a cut must not wait
    // for them.
    std::shared_ptr<IUsbPipe> currentPipe();
    // Staged and queued in the pipe, as stats gives them.
    int64_t queuedBytes();
    void wakeReaders();

    std::shared_ptr<UsbLinkTie> tie_;
    UsbLinkBuffer buffer_;
    LinkStream stream_;
    std::atomic<bool> open_{true};
    std::atomic<bool> closedReported_{false};

    mutable Mutex mutex_;
    std::condition_variable readable_;
    ByteQueue received_ GUARDED_BY(mutex_);

    Mutex handlerMutex_; // also held while a handler runs
    Handler readyReadHandler_ GUARDED_BY(handlerMutex_);
    Handler disconnectedHandler_ GUARDED_BY(handlerMutex_);
    ErrorHandler errorHandler_ GUARDED_BY(handlerMutex_);
};

} // namespace Vonari
