#include "program/FlightStreamer.h"

#include "base/FlightRecorder.h"
#include "program/FlightStream.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

namespace Vonari {

namespace {

// Far longer than setting up a loopback listener takes.
constexpr auto kSetUpPatience = std::chrono::seconds(5);

std::atomic<uint16_t> listeningPort{0};
// Released once the streamer listens, or has given up.
std::binary_semaphore setUp{0};
// Never joined: the stream lasts as long as the process. Kept so that the thread object stays
// reachable.
QThread* streamerThread = nullptr;

} // namespace

void FlightStreamer::start(uint16_t port)
{
    if (!FlightRecorder::startStreamer(port))
        return;
    // A thread of Qt's, for the listener's socket notifiers; its event loop never runs.
    streamerThread = QThread::create(&FlightStreamer::streamerMain);
    streamerThread->start();
    // A process may end soon after, through exit (an invalid option, a failed start): Qt's
    // teardown must not meet the thread inside Qt's set-up of the listener. From here on the
    // thread waits for viewers in the system.
    setUp.try_acquire_for(kSetUpPatience);
}

uint16_t FlightStreamer::port()
{
    return listeningPort.load(std::memory_order_acquire);
}

void FlightStreamer::streamerMain()
{
    FlightRecorder& recorder = FlightRecorder::instance();
    QTcpServer listener;
    // Accepting one viewer at a time leaves the next in the system's backlog until the
    // current one has gone.
    listener.setListenBacklogSize(kBacklog);
    listener.setMaxPendingConnections(1);
    if (!listener.listen(QHostAddress::LocalHost, recorder.portToTryFirst())
        && !listener.listen(QHostAddress::LocalHost, 0)) {
        setUp.release();
        return;
    }
    listeningPort.store(listener.serverPort(), std::memory_order_release);
    setUp.release();
    for (;;) {
        if (!listener.hasPendingConnections() && !listener.waitForNewConnection(-1))
            continue;
        const std::unique_ptr<QTcpSocket> viewer(listener.nextPendingConnection());
        if (!viewer)
            continue;
        viewer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        recorder.connectReader();
        streamTo(static_cast<SOCKET>(viewer->socketDescriptor()));
        recorder.disconnectReader();
    }
}

void FlightStreamer::streamTo(SOCKET viewer)
{
    // Qt's sockets do not wait, so records flow whether or not the viewer sends anything.
    FlightStream stream(viewer);
    if (!stream.begin())
        return;
    for (;;) {
        const FlightStream::Turn turn = stream.turn();
        if (turn == FlightStream::Turn::Ended)
            return;
        if (turn == FlightStream::Turn::Idle)
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePauseMs));
    }
}

} // namespace Vonari
