#pragma once

// For the suites that define VONARI_FAKEUSB_SEED as the seed library's path.

#include "support/fakeusb/FakeUsbSeed.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace Vonari {

// The environment variables that start a program on the seeded bus: the seed library after
// whatever LD_PRELOAD already loads (a sanitizer's runtime, say), and, unless null, the libusb
// code every open of the seeded tablet fails with.
inline QList<std::pair<QString, QString>> seededUsbVariables(const char* refusedOpens)
{
    QString preload = QString::fromLocal8Bit(qgetenv("LD_PRELOAD"));
    if (!preload.isEmpty())
        preload += u':';
    preload += QStringLiteral(VONARI_FAKEUSB_SEED);
    QList<std::pair<QString, QString>> variables = {{QStringLiteral("LD_PRELOAD"), preload}};
    if (refusedOpens != nullptr)
        variables.append({QString::fromLatin1(kFakeUsbRefusedOpensVariable),
                          QString::fromLatin1(refusedOpens)});
    return variables;
}

// Puts a program about to start (anything that takes environment variables) on the seeded bus:
// an empty one when refusedOpens is null, so that no device on the host's own bus is seen.
template <typename Program>
void seedUsbBus(Program& program, const char* refusedOpens = nullptr)
{
    for (const auto& [name, value] : seededUsbVariables(refusedOpens))
        program.setVariable(name, value);
}

} // namespace Vonari
