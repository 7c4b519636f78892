#include "program/LocalAddress.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <algorithm>

namespace Vonari {

namespace {

// A well-known public resolver: routable from any LAN, and never sent anything.
constexpr char kProbeAddress[] = "8.8.8.8";
constexpr quint16 kProbePort = 80;

struct NamePrefixScore
{
    QLatin1StringView prefix;
    int score;
};

// The first prefix that matches counts, compared case-sensitively.
constexpr NamePrefixScore kNamePrefixScores[] = {
    {QLatin1StringView("bridge"), -30},
    {QLatin1StringView("eth"), 10},
    {QLatin1StringView("enp"), 10},
    {QLatin1StringView("wl"), 5},
};

constexpr int kPointToPointScore = -40;
// A .1 address in a /24 or smaller net is likely the PC's own gateway side of a host-only net.
constexpr int kGatewayLikeScore = -50;
constexpr int kGatewayLikeMinPrefix = 24;

int namePrefixScore(const QString& name)
{
    for (const NamePrefixScore& entry : kNamePrefixScores) {
        if (name.startsWith(entry.prefix))
            return entry.score;
    }
    return 0;
}

bool isCandidate(const InterfaceAddress& entry)
{
    const auto usable = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    return (entry.flags & usable) == usable && !entry.flags.testFlag(QNetworkInterface::IsLoopBack)
        && entry.address.protocol() == QAbstractSocket::IPv4Protocol
        && !entry.address.isLinkLocal();
}

} // namespace

QList<InterfaceAddress> interfaceAddresses()
{
    QList<InterfaceAddress> result;
    for (const QNetworkInterface& network : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : network.addressEntries())
            result.append({network.name(), network.flags(), entry.ip(), entry.prefixLength(),
                           entry.broadcast()});
    }
    return result;
}

int addressScore(const QString& name, QNetworkInterface::InterfaceFlags flags,
                 const QHostAddress& address, int prefixLength)
{
    int score = namePrefixScore(name);
    if (flags.testFlag(QNetworkInterface::IsPointToPoint))
        score += kPointToPointScore;
    if ((address.toIPv4Address() & 0xFFu) == 1 && prefixLength >= kGatewayLikeMinPrefix)
        score += kGatewayLikeScore;
    return score;
}

std::vector<AddressCandidate> addressCandidates(const QList<InterfaceAddress>& addresses)
{
    std::vector<AddressCandidate> candidates;
    for (const InterfaceAddress& entry : addresses) {
        if (isCandidate(entry))
            candidates.push_back({entry.address.toString(),
                                  addressScore(entry.name, entry.flags, entry.address,
                                               entry.prefixLength)});
    }
    return candidates;
}

QString bestInterfaceAddress(const QList<InterfaceAddress>& addresses)
{
    const std::vector<AddressCandidate> candidates = addressCandidates(addresses);
    // max_element keeps the first of equal scores, which is the listing order's.
    const auto best = std::ranges::max_element(candidates, {}, &AddressCandidate::score);
    return best != candidates.end() ? best->address : QString();
}

QString bestInterfaceAddress()
{
    return bestInterfaceAddress(interfaceAddresses());
}

QString addressTowards(const QString& destination)
{
    QHostAddress target;
    if (!target.setAddress(destination) || target.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    // A UDP connect sends nothing: it only makes the system choose the route and the local
    // address. Given an address, the socket connects before the call returns.
    QUdpSocket socket;
    // A proxy would be asked for on a thread of Qt's own that outlives the call.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(target, kProbePort);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return {};
    const QHostAddress local = socket.localAddress();
    if (local.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    const QString text = local.toString();
    return text == QLatin1StringView("0.0.0.0") || text == QLatin1StringView("127.0.0.1")
        ? QString()
        : text;
}

QString localAddressVia(const QString& probe)
{
    const QString routed = addressTowards(probe);
    return routed.isEmpty() ? bestInterfaceAddress() : routed;
}

QString localAddress()
{
    return localAddressVia(QLatin1StringView(kProbeAddress));
}

} // namespace Vonari
