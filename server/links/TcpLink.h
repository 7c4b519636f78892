#pragma once

#include "base/Mutex.h"
#include "links/ILink.h"
#include "links/LinkStream.h"
#include "links/TcpInfoSampler.h"
#include "links/TcpLinkBuffer.h"
#include "links/UniqueSocket.h"

#include <QAbstractSocket>

#include <memory>

class QTcpSocket;

namespace Vonari {

class ArrivalWatch;
class SocketWriter;

// One client's TCP connection. Reads go straight to the Qt socket; writes are staged and,
// once the session has tuned the link, sent by a writer thread, so that encoding never waits
// on the network. After moveToThread the link and its socket belong to the session thread,
// which runs no event loop: the socket's notifications arrive inside the blocking calls.
// The writer sends on a descriptor of its own, closed only once the writer has stopped: Qt
// closes its descriptor by itself when it sees the connection end, and from then on the
// number may name the next client's connection. A ready-read handler runs on the socket
// poller's thread, whose arrival watch likewise has a descriptor of its own, and, until the
// link moves to its session, on the link's thread when its event loop takes bytes in.
class TcpLink final : public ILink
{
    Q_OBJECT

public:
    // How long close lets the writer send what is queued before the socket goes.
    static constexpr int kCloseDrainMs = 500;

    // Takes the socket over as its parent.
    // clock times the waits for the queue to drain and the writer's figures.
    TcpLink(QTcpSocket* socket, Clock& clock, QObject* parent = nullptr);
    ~TcpLink() override;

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
    bool noticeWhenQueuedBelow(int64_t budgetBytes, Handler notice) override;
    void close() override;
    void detach() override;
    void tune() override;
    IBuffer& buffer() override { return buffer_; }
    IStream& stream() override { return stream_; }
    void setByteOrder(int order) override;
    int byteOrder() const override;
    bool isNetwork() const override { return true; }
    void moveToThread(QThread* thread) override;
    void setReadyReadHandler(Handler handler) override EXCLUDES(readyReadMutex_);
    void setDisconnectedHandler(Handler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void clearHandlers() override EXCLUDES(readyReadMutex_);

private slots:
    // Qt took bytes in outside the link's own calls.
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

private:
    // Staged, queued for the writer, and held by the Qt socket. Caller checks for a socket.
    int64_t queuedBytes() const;
    void setKeepAlive(SOCKET socket);
    // Once Qt's descriptor may be gone: the writer's and the watch's own would keep the
    // connection open.
    void stopWriter();
    // Lets Qt take in what has arrived, waiting that long at most; then the watch announces the
    // next bytes. The caller checks for a socket, which may be gone afterwards.
    bool takeIn(int milliseconds);
    void announceArrival() EXCLUDES(readyReadMutex_);
    void dropWriter();
    void releaseSocket();

    Clock& clock_;
    TcpInfoSampler sampler_;
    UniqueSocket writerSocket_; // outlives writer_
    std::unique_ptr<SocketWriter> writer_;
    std::unique_ptr<ArrivalWatch> watch_;
    QTcpSocket* socket_;
    TcpLinkBuffer buffer_;
    LinkStream stream_;
    Mutex readyReadMutex_; // the poller's thread runs the ready-read handler
    Handler readyReadHandler_ GUARDED_BY(readyReadMutex_);
    Handler disconnectedHandler_;
    ErrorHandler errorHandler_;
    // Inside takeIn: whoever called it sees what Qt takes in, so Qt's word on it is no news.
    bool takingIn_ = false;
};

} // namespace Vonari
