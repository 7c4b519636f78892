#pragma once

#include "base/IBuffer.h"
#include "links/IStream.h"
#include "links/LinkStats.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QThread;

namespace Vonari {

// One client connection's transport as a session sees it (TCP or USB).
class ILink : public QObject
{
    Q_OBJECT

public:
    enum State { Unconnected = 0, Connected = 1, Closing = 2 };
    // The values of QDataStream's byte orders.
    enum ByteOrder { BigEndian = 0, LittleEndian = 1 };

    using Handler = std::function<void()>;
    using ErrorHandler = std::function<void(int)>;

    using QObject::QObject;

    virtual int state() const = 0;
    virtual bool isConnected() const = 0;
    virtual QString peerAddress() const = 0;
    // May let the transport take in what has arrived, without waiting.
    virtual int64_t bytesAvailable() = 0;
    virtual int64_t read(char* data, int64_t maximum) = 0;
    virtual int64_t peek(char* data, int64_t maximum) = 0;
    virtual QByteArray readAll() = 0;
    // Stages the bytes in the buffer and pushes them on; returns the length.
    virtual int64_t write(const char* data, int64_t length) = 0;
    // Fills the record, zeroed first.
    virtual void stats(LinkStats& stats) = 0;
    virtual void flush() = 0;
    virtual bool waitForReadyRead(int milliseconds) = 0;
    virtual bool waitForBytesWritten(int milliseconds) = 0;
    virtual bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) = 0;
    // Asks the transport to call notice once, from any thread, as soon as fewer than
    // budgetBytes are queued or the link fails (at once when that is so already), so that a
    // session may sleep on its other news meanwhile. False when the transport cannot tell:
    // then waitUntilQueuedBelow is the way to wait. notice must not call into the link.
    virtual bool noticeWhenQueuedBelow(int64_t budgetBytes, Handler notice) = 0;
    virtual void close() = 0;
    // Gives the transport up for good; the object stays valid, unconnected and inert.
    virtual void detach() = 0;
    virtual void tune() = 0;
    virtual IBuffer& buffer() = 0;
    virtual IStream& stream() = 0;
    // Sets the order of the stream and of the buffer together.
    virtual void setByteOrder(int order) = 0;
    virtual int byteOrder() const = 0;
    // The session's video-rate ceiling applies only to network links.
    virtual bool isNetwork() const = 0;
    virtual void moveToThread(QThread* thread) = 0;
    // The ready-read handler runs as soon as client bytes or the connection's end arrive, on a
    // thread of the transport's own (or on the link's thread while that runs an event loop), so
    // that a session may sleep on something else and still hear of them, and a thread that
    // holds many links unserved hears of them without a thread for each.
    virtual void setReadyReadHandler(Handler handler) = 0;
    virtual void setDisconnectedHandler(Handler handler) = 0;
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    virtual void clearHandlers() = 0;
};

} // namespace Vonari
