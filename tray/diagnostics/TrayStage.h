#pragma once

#include "diagnostics/UiProbe.h"

#include <QString>
#include <QStringList>

class EngineHost;

namespace Vonari {
class Tray;
} // namespace Vonari

namespace Vonari::TrayStage {

// The stage that shows the tray menu in every state without a server. This build carries the
// stage's entry points only: the stage is off in every run.

struct Plan
{
    bool on = false;
    QString shootFolder; // empty: the picker window, not the shots
};

Plan parseOptions(const QStringList& arguments);
void shoot(const Plan& plan, EngineHost& host, Tray& tray, const UiProbe::Hooks& hooks);
QString help();

} // namespace Vonari::TrayStage
