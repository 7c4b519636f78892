#include "program/LocalAddress.h"

#include <QNetworkInterface>

namespace Vonari {

QString localAddress()
{
    const auto usable = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
        const auto flags = candidate.flags();
        if ((flags & usable) != usable || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLinkLocal())
                return address.toString();
        }
    }
    return {};
}

} // namespace Vonari
