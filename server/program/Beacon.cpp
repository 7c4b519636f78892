#include "program/Beacon.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "program/MachineIdentity.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <utility>

namespace Vonari {

namespace {

// "1" is the format's version.
constexpr char kAnnouncement[] = "VONARI:1:%1:%2:%3:%4";
constexpr char kScanRequest[] = "VONARI_SCAN";

bool canBroadcast(const InterfaceAddress& entry)
{
    const auto flags = entry.flags;
    return flags.testFlag(QNetworkInterface::IsUp)
        && flags.testFlag(QNetworkInterface::CanBroadcast)
        && !flags.testFlag(QNetworkInterface::IsLoopBack)
        && entry.broadcast.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

QList<QHostAddress> broadcastDestinations(const QList<InterfaceAddress>& addresses)
{
    QList<QHostAddress> destinations;
    for (const InterfaceAddress& entry : addresses) {
        if (canBroadcast(entry))
            destinations.append(entry.broadcast);
    }
    destinations.append(QHostAddress(QHostAddress::Broadcast));
    return destinations;
}

Beacon::Beacon(int port, Clock& clock, QObject* parent)
    : Beacon(port, BeaconNetwork{}, clock, parent)
{
}

Beacon::Beacon(int port, BeaconNetwork network, Clock& clock, QObject* parent)
    : QObject(parent),
      socket_(new QUdpSocket(this)),
      timer_(clock.createTimer(this, Timer::Shots::Repeat, [this] { onBeacon(); })),
      port_(port),
      hostname_(networkName()),
      kind_(machineIdentity()),
      network_(std::move(network))
{
    // Datagrams on the LAN go straight out: asking for a proxy would start a thread of Qt's own.
    socket_->setProxy(QNetworkProxy::NoProxy);
    ip_ = network_.localAddress();
    connect(socket_, &QUdpSocket::readyRead, this, &Beacon::onReadyRead);
}

Beacon::~Beacon()
{
    stop();
}

void Beacon::start()
{
    if (running_)
        return;
    // Shared, so that other programs that listen for the announcements may bind it too.
    if (!socket_->bind(QHostAddress::Any, network_.udpPort,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        logError("[beacon] failed to bind UDP port %u: %s",
                 unsigned(network_.udpPort), qPrintable(socket_->errorString()));
        socket_->close();
        supported_ = false;
        emit supportedChanged(false);
        return;
    }
    running_ = true;
    if (!supported_) {
        supported_ = true;
        emit supportedChanged(true);
    }
    timer_->start(network_.interval);
    broadcast();
    logOutput("[beacon] started on port %u", unsigned(network_.udpPort));
}

void Beacon::stop()
{
    if (!running_)
        return;
    running_ = false;
    timer_->stop();
    socket_->close();
    logOutput("[beacon] stopped");
}

void Beacon::broadcast()
{
    const QString address = network_.localAddress();
    if (address != ip_) {
        ip_ = address;
        emit ipChanged(ip_);
    }
    // Nothing goes out while the PC has no LAN address, nor from a socket that is not bound to
    // the beacon's port: a send would bind it to another.
    if (ip_.isEmpty() || !running_)
        return;
    // One argument after another, so that a "%2" in the host name takes the address: what the
    // tablet has always been sent.
    const QByteArray datagram = QString::fromLatin1(kAnnouncement)
                                    .arg(hostname_)
                                    .arg(ip_)
                                    .arg(port_)
                                    .arg(kind_)
                                    .toUtf8();
    // A failed send is left alone: the other destinations are still worth trying.
    for (const QHostAddress& destination : network_.destinations())
        socket_->writeDatagram(datagram, destination, network_.udpPort);
}

void Beacon::onBeacon()
{
    broadcast();
}

// The answer goes to the broadcast addresses like every other announcement, not to the host
// that asked.
void Beacon::onReadyRead()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (QString::fromUtf8(datagram.data()).trimmed() == QLatin1StringView(kScanRequest))
            broadcast();
    }
}

} // namespace Vonari
