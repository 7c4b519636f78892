#pragma once

#include "program/LocalAddress.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QUdpSocket;

namespace Vonari {

class Clock;
class Timer;

// The UDP port the beacon listens on and sends to.
inline constexpr uint16_t kBeaconPort = 5899;

// Where the beacon's datagrams go: the broadcast address of every address entry of every
// interface that is up, can broadcast and is not loopback, in listing order, and last the
// limited broadcast 255.255.255.255.
QList<QHostAddress> broadcastDestinations(const QList<InterfaceAddress>& addresses);

// What the beacon takes from the network around it. The product uses the defaults; tests give
// it a port, an address and destinations of their own.
struct BeaconNetwork
{
    uint16_t udpPort = kBeaconPort;
    std::chrono::milliseconds interval{2000};
    std::function<QString()> localAddress = [] { return Vonari::localAddress(); };
    std::function<QList<QHostAddress>()> destinations = [] {
        return broadcastDestinations(interfaceAddresses());
    };
};

// Announces the running server on the local network so that the tablet finds it without an
// address being typed: one datagram naming the PC, its LAN address, the RFB port and the
// machine's model, sent to every broadcast address at every turn of the timer and whenever a
// client asks with a scan. Lives on the main thread.
class Beacon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ip READ ip NOTIFY ipChanged)
    Q_PROPERTY(QString hostname READ hostname CONSTANT)
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(bool supported READ supported NOTIFY supportedChanged)

public:
    // port: the RFB port to announce; the timer turns on clock.
    Beacon(int port, Clock& clock, QObject* parent = nullptr);
    Beacon(int port, BeaconNetwork network, Clock& clock, QObject* parent = nullptr);
    ~Beacon() override;

    // Binds the beacon's port, shared with other programs, and announces at once and then at
    // every turn of the timer. A port that cannot be bound leaves the beacon unsupported.
    void start();
    void stop();
    // Learns the LAN address again and, when there is one, announces it.
    void broadcast();

    // The LAN address last found; may be empty.
    QString ip() const { return ip_; }
    QString hostname() const { return hostname_; }
    QString kind() const { return kind_; }
    // False after the beacon's port could not be bound.
    bool supported() const { return supported_; }

signals:
    void ipChanged(QString ip);
    void supportedChanged(bool supported);

private slots:
    void onBeacon();
    void onReadyRead();

private:
    QUdpSocket* socket_;
    const std::unique_ptr<Timer> timer_;
    int port_;
    QString hostname_;
    QString kind_;
    QString ip_;
    bool running_ = false;
    bool supported_ = true;
    BeaconNetwork network_;
};

} // namespace Vonari
