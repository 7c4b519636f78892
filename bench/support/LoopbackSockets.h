#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <winsock2.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vonari {

class ILink;
class TcpLinkListener;

// How long a loopback connection or transfer may stall before the run counts as failed.
constexpr int kLoopbackWaitMs = 10000;

// The links and sockets need an application object; made once, on first use.
void ensureApplication();

SOCKET descriptorOf(const QTcpSocket& socket);

// Blocking reads and writes on Qt's non-blocking sockets, a full socket waited out with a poll
// as the kernel would inside a blocking call; false when the connection failed or stalled.
bool receive(SOCKET socket, char* data, int64_t length);
bool sendAll(SOCKET socket, const char* data, int64_t length);

// Pieces of one size pushed down some path to a plain socket on 127.0.0.1, where a thread of
// its own takes them off.
class LoopbackPush
{
public:
    explicit LoopbackPush(int64_t pieceBytes);
    virtual ~LoopbackPush() = default;
    LoopbackPush(const LoopbackPush&) = delete;
    LoopbackPush& operator=(const LoopbackPush&) = delete;

    // Seconds from the first byte sent to the last received; negative when the path is not
    // connected or the pieces did not all arrive.
    double push(int pieces);

protected:
    // The end the pieces arrive at, for the path to connect.
    QTcpSocket& receiving() { return receiving_; }

    virtual bool isConnected() const = 0;
    // Blocks as the path's writer would; false when the path failed.
    virtual bool sendPiece(const char* data, int64_t length) = 0;

private:
    QTcpSocket receiving_;
    std::vector<char> piece_;
    std::vector<char> sink_;
};

// The yardstick a link is measured against: a plain socket pair, written with blocking sends.
class PlainSocketPair final : public LoopbackPush
{
public:
    explicit PlainSocketPair(int64_t pieceBytes);

protected:
    bool isConnected() const override { return accepted_ != nullptr; }
    bool sendPiece(const char* data, int64_t length) override;

private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> accepted_;
};

// Starts the listener on a free port and connects the client to it; the link the listener made
// of the connection, or null.
ILink* connectThroughListener(TcpLinkListener& listener, QTcpSocket& client);

} // namespace Vonari
