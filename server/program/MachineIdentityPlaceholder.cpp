#include "program/MachineIdentity.h"

#include <QHostInfo>

// This build reads no firmware description, so the model text is the one for a machine that
// tells nothing about itself.

namespace Vonari {

QString machineIdentity()
{
    return QStringLiteral("PC");
}

QString networkName()
{
    QString name = QHostInfo::localHostName();
    if (name.endsWith(QLatin1String(".local")))
        name.chop(6);
    return name.replace(QLatin1Char('-'), QLatin1Char(' '));
}

} // namespace Vonari
