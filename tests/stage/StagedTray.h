#pragma once

#include "app/EngineHost.h"
#include "app/StageBinding.h"
#include "app/TrayWiring.h"
#include "common/InstanceGuard.h"
#include "common/LaunchOptions.h"
#include "debugstore/DebugStore.h"
#include "support/HelperTray.h"

#include <QCoreApplication>

namespace Vonari {

// The controller of a HelperTray wired to an engine host as the start-up wires them. No server
// is ever started: lines reach the controller only through the host's parser.
class StagedTray
{
public:
    Tray& tray() { return m_helper.tray(); }
    EngineHost& host() { return m_host; }
    // The stage's hold on the controller and the host, as the start-up hands it over.
    TrayStage::Target& stage() { return m_stage; }

private:
    HelperTray m_helper;
    DebugStore m_debugStore;
    InstanceGuard m_guard;
    LaunchOptions m_launch;
    EngineHost m_host;
    TrayWiring m_wiring{TrayParts{*QCoreApplication::instance(), m_helper.tray(), m_host,
                                  m_debugStore, m_guard, m_launch, m_helper.settings()}};
    StageBinding m_stage{m_host, m_helper.tray()};
};

} // namespace Vonari
