#pragma once

#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vonari {

// What the kernel holds for the established TCP connection whose local port is localPort and
// that its process has not read yet; -1 when there is no such connection. Lets a test know
// that a session has taken in what its client sent, without waiting a fixed time. Reads
// Linux's tables of TCP sockets, IPv4 and IPv6.
inline int64_t unreadBytes(uint16_t localPort)
{
    constexpr int kLocal = 1, kState = 3, kQueues = 4;
    const QString established = QStringLiteral("01");
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() <= kQueues || fields[kState] != established.toLatin1())
                continue;
            const QByteArray local = fields[kLocal];
            if (local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16) != localPort)
                continue;
            const QByteArray queues = fields[kQueues]; // transmit:receive, in hex
            return int64_t(queues.mid(queues.indexOf(':') + 1).toULongLong(nullptr, 16));
        }
    }
    return -1;
}

} // namespace Vonari
