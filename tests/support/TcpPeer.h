#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Vonari {

// A plain TCP client on a thread of its own, connected to 127.0.0.1:port, standing in for a
// remote peer of the server's sockets. While reading is on it keeps all that arrives; while
// it is off the bytes stay in the kernel, so that a close then resets the connection.
// Every wait is bounded.
class TcpPeer
{
public:
    static constexpr int kWaitMs = 10000;

    explicit TcpPeer(uint16_t port, bool reading = true);
    // Closes the connection and joins the thread, which lives until then.
    ~TcpPeer();

    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool waitConnected(int milliseconds = kWaitMs);
    void setReading(bool reading);
    // Sends the bytes from the peer's thread.
    void send(const QByteArray& bytes);
    // True once at least count bytes have arrived in all.
    bool waitForReceived(qsizetype count, int milliseconds = kWaitMs);
    qsizetype receivedCount() const;
    QByteArray received() const;
    // True once the server has ended the connection (the peer reads its end of stream).
    bool waitForServerClose(int milliseconds = kWaitMs);
    // Ends the connection from this side: an orderly close when everything sent has been
    // read, a reset when unread bytes are left.
    void close();

private:
    enum class Phase { Connecting, Connected, Failed, ServerClosed, Closed };

    void run(uint16_t port);
    bool waitFor(int milliseconds, auto condition) const;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Phase phase = Phase::Connecting;
    bool reading;
    bool closeRequested = false;
    bool quitRequested = false;
    QByteArray outgoing;
    QByteArray bytes;
    std::thread thread;
};

} // namespace Vonari
