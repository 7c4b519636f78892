#include "diagnostics/TrayStage.h"

namespace Vonari::TrayStage {

Plan parseOptions(const QStringList&)
{
    return {};
}

void shoot(const Plan&, EngineHost&, Tray&, const UiProbe::Hooks&)
{
}

QString help()
{
    return {};
}

} // namespace Vonari::TrayStage
