#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

#include <vector>

namespace Vonari {

// One address entry of one network interface.
struct InterfaceAddress
{
    QString name; // as the system's interface list reports it
    QNetworkInterface::InterfaceFlags flags;
    QHostAddress address;
    int prefixLength = -1;
    QHostAddress broadcast; // null when the entry has none
};

// Every address entry of every interface, in the order in which the system lists them.
QList<InterfaceAddress> interfaceAddresses();

struct AddressCandidate
{
    QString address; // dotted IPv4
    int score = 0;

    bool operator==(const AddressCandidate&) const = default;
};

// How well an interface address suits a tablet on the LAN; higher is better. Counts against
// what is typically the PC's own side of a virtual or tunnel network, and for wired over
// wireless.
int addressScore(const QString& name, QNetworkInterface::InterfaceFlags flags,
                 const QHostAddress& address, int prefixLength);

// The IPv4, not link-local addresses of the interfaces that are up, running and not loopback,
// scored, in listing order.
std::vector<AddressCandidate> addressCandidates(const QList<InterfaceAddress>& addresses);

// This machine's LAN IPv4 address as dotted text: the one of the default route's interface, else
// the best-scored interface address; empty when it has none.
QString localAddress();

// The same with the route towards the given address in place of the default route's.
QString localAddressVia(const QString& probe);

// The local address the system would use to reach the dotted IPv4 address on UDP port 80, found
// without sending anything; empty when there is none, or it is 0.0.0.0 or 127.0.0.1.
QString addressTowards(const QString& destination);

// The best-scored candidate's address, the first listed among equals; empty without candidates.
QString bestInterfaceAddress();
QString bestInterfaceAddress(const QList<InterfaceAddress>& addresses);

} // namespace Vonari
