#pragma once

#include "diagnostics/TrayStageTarget.h"

class EngineHost;

namespace Vonari {

class Tray;

// The stage's target in the tray: its lines go through the engine host's parser, as a server's
// would, and its notices to the controller. Both must outlive the binding.
class StageBinding final : public TrayStage::Target
{
public:
    StageBinding(EngineHost& host, Tray& tray);

    void feedLine(const QString& line) override;
    void clearPortConflict() override;
    void dismissUsbNotice() override;
    void stagePortConflict(const QString& processName, const QString& user, bool isVonari,
                           bool sameUser, bool killFailed, int port, bool killSuccess) override;
    void presentPortConflict(bool hold) override;
    void stageUsbNotice(bool failed) override;
    bool menuShown() const override;

private:
    EngineHost& m_host;
    Tray& m_tray;
};

} // namespace Vonari
