#include "diagnostics/UiAudit.h"

namespace Vonari::UiAudit {

bool runDiffOption(const QStringList&, int&)
{
    return false;
}

void configure(const QString&, double)
{
}

Options parseOptions(const QStringList&)
{
    return {};
}

QString help()
{
    return {};
}

} // namespace Vonari::UiAudit
