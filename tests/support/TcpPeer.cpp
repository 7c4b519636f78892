#include "support/TcpPeer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <chrono>
#include <csignal>
#include <utility>

namespace Vonari {

namespace {

// How long the peer's thread waits for news at a time, between its looks at its orders.
constexpr int kTurnMs = 5;

} // namespace

TcpPeer::TcpPeer(uint16_t port, bool startReading)
    : reading(startReading)
{
#ifdef SIGPIPE
    // The server's sends must never raise SIGPIPE when this peer goes: with the default
    // action one would end the test binary, and so fail the test.
    std::signal(SIGPIPE, SIG_DFL);
#endif
    thread = std::thread([this, port] { run(port); });
}

TcpPeer::~TcpPeer()
{
    close();
    {
        std::lock_guard lock(mutex);
        quitRequested = true;
    }
    changed.notify_all();
    thread.join();
}

bool TcpPeer::waitFor(int milliseconds, auto condition) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), condition);
}

bool TcpPeer::waitConnected(int milliseconds)
{
    waitFor(milliseconds, [this] { return phase != Phase::Connecting; });
    std::lock_guard lock(mutex);
    return phase == Phase::Connected;
}

void TcpPeer::setReading(bool on)
{
    {
        std::lock_guard lock(mutex);
        reading = on;
    }
    changed.notify_all();
}

void TcpPeer::send(const QByteArray& data)
{
    {
        std::lock_guard lock(mutex);
        outgoing += data;
    }
    changed.notify_all();
}

bool TcpPeer::waitForReceived(qsizetype count, int milliseconds)
{
    return waitFor(milliseconds, [&] { return bytes.size() >= count; });
}

qsizetype TcpPeer::receivedCount() const
{
    std::lock_guard lock(mutex);
    return bytes.size();
}

QByteArray TcpPeer::received() const
{
    std::lock_guard lock(mutex);
    // A copy of its own: a shared one would be let go of outside the lock while the reading
    // thread appends, ordered only by Qt's reference count, which the thread sanitizer cannot
    // see inside Qt.
    return QByteArray(bytes.constData(), bytes.size());
}

bool TcpPeer::waitForServerClose(int milliseconds)
{
    return waitFor(milliseconds, [this] { return phase == Phase::ServerClosed; });
}

void TcpPeer::close()
{
    {
        std::lock_guard lock(mutex);
        closeRequested = true;
    }
    changed.notify_all();
    waitFor(kWaitMs, [this] { return phase != Phase::Connecting && phase != Phase::Connected; });
}

void TcpPeer::run(uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(kWaitMs);
    {
        std::lock_guard lock(mutex);
        phase = connected ? Phase::Connected : Phase::Failed;
    }
    changed.notify_all();
    for (;;) {
        std::unique_lock lock(mutex);
        if (quitRequested)
            return;
        if (closeRequested && socket.state() != QAbstractSocket::UnconnectedState) {
            // Without a read, Qt leaves unread bytes in the kernel, and the close resets.
            socket.abort();
            if (phase == Phase::Connected)
                phase = Phase::Closed;
            lock.unlock();
            changed.notify_all();
            continue;
        }
        const QByteArray toSend = std::exchange(outgoing, QByteArray());
        if (phase != Phase::Connected || closeRequested || (!reading && toSend.isEmpty())) {
            changed.wait_for(lock, std::chrono::milliseconds(kTurnMs));
            continue;
        }
        const bool read = reading;
        lock.unlock();
        if (!toSend.isEmpty()) {
            socket.write(toSend);
            socket.flush();
        }
        if (!read)
            continue;
        socket.waitForReadyRead(kTurnMs);
        const QByteArray arrived = socket.readAll();
        const bool ended = socket.state() != QAbstractSocket::ConnectedState;
        lock.lock();
        bytes += arrived;
        if (ended)
            phase = Phase::ServerClosed;
        lock.unlock();
        changed.notify_all();
    }
}

} // namespace Vonari
