#pragma once

#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <cstdint>

namespace Vonari {

// A UDP port nothing is bound to at the moment: tests running side by side each get a beacon
// port of their own.
inline uint16_t unusedUdpPort()
{
    QUdpSocket probe;
    // Like the beacon's, the test's sockets ask for no proxy: a proxy query would start a
    // thread of Qt's own that outlives the test.
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

} // namespace Vonari
