#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "links/ByteQueue.h"
#include "links/ILink.h"
#include "links/LinkStats.h"
#include "links/LinkStream.h"
#include "links/StagingBuffer.h"

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <memory>

namespace Vonari {

// What a memory link and its peer share; it outlives whichever of the two goes first.
struct MemoryChannel
{
    Mutex mutex;
    std::condition_variable changed;
    int state = ILink::Connected;
    ByteQueue received;
    QByteArray written;
    int pushes = 0;
    LinkStats stats;
    ILink::Handler readyReadHandler;
    ILink::Handler disconnectedHandler;
    ILink::ErrorHandler errorHandler;

    // Caller holds mutex.
    bool connected() const { return state == ILink::Connected; }
};

// The client's end of a memory link, played by a test thread. It stays usable after the
// session has deleted the link. Every wait is bounded.
class MemoryPeer
{
public:
    explicit MemoryPeer(std::shared_ptr<MemoryChannel> channel) : channel(std::move(channel)) {}

    void feed(const QByteArray& bytes);
    // What the link pushed on since the last take.
    QByteArray takeWritten();
    // True once at least count untaken bytes have been pushed on.
    bool waitForWritten(size_t count, int milliseconds);
    void closeFromPeer();
    // False once either end has ended the connection.
    bool isConnected() const;
    // Bytes fed that the link has not read yet.
    size_t unreadBytes() const;
    // The figures stats reports while connected.
    void setStats(const LinkStats& stats);
    int pushCount() const;

private:
    std::shared_ptr<MemoryChannel> channel;
};

// A link whose transport is memory, used by a session thread through ILink. Its timed waits
// run on clock.
class MemoryLink final : public ILink
{
    Q_OBJECT

public:
    explicit MemoryLink(bool network = true, QObject* parent = nullptr,
                        Clock& clock = Clock::steady());
    ~MemoryLink() override;

    MemoryPeer peer() const { return MemoryPeer(channel_); }

    int state() const override;
    bool isConnected() const override;
    QString peerAddress() const override;
    int64_t bytesAvailable() override;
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
    void close() override;
    void detach() override;
    void tune() override {}
    IBuffer& buffer() override { return buffer_; }
    IStream& stream() override { return stream_; }
    void setByteOrder(int order) override;
    int byteOrder() const override;
    bool isNetwork() const override { return network_; }
    // The peer runs the handlers on its own thread as it feeds or closes.
    void moveToThread(QThread* thread) override;
    void setReadyReadHandler(Handler handler) override;
    void setDisconnectedHandler(Handler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void clearHandlers() override;

private:
    class Buffer final : public StagingBuffer
    {
    public:
        explicit Buffer(MemoryLink& link);
        bool isOpen() const override;

    protected:
        bool pushOn(const char* data, int64_t length) override;

    private:
        MemoryLink& link_;
    };

    // close and detach alike: unconnected and inert, with nothing left to read or push.
    void endLocally();

    const std::shared_ptr<MemoryChannel> channel_ = std::make_shared<MemoryChannel>();
    const bool network_;
    Clock& clock_;
    Buffer buffer_;
    LinkStream stream_;
};

} // namespace Vonari
