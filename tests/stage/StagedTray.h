#pragma once

#include "app/EngineHost.h"
#include "app/RelaunchClock.h"
#include "app/StageBinding.h"
#include "app/Tray.h"
#include "app/TrayWiring.h"
#include "common/InstanceGuard.h"
#include "common/LaunchOptions.h"
#include "common/SettingOverrides.h"
#include "common/TraySettings.h"
#include "debugstore/DebugStore.h"
#include "support/ServerFolder.h"
#include "support/StoreFolder.h"

#include <QCoreApplication>
#include <QFile>

namespace Vonari {

// A controller and an engine host built and wired as the start-up builds them for the stage:
// a settings store that stores nothing, a staged controller and a staged wiring. Lines reach the
// controller only through the host's parser. The host's and the controller's folder holds a
// server program, so that a request that reached either would start a process.
class StagedTray
{
public:
    StagedTray() { m_overrides.storeNothing(); }

    Tray& tray() { return m_tray; }
    EngineHost& host() { return m_host; }
    // The stage's hold on the controller and the host, as the start-up hands it over.
    TrayStage::Target& stage() { return m_stage; }

    // The bytes of the settings store's file; empty while there is none.
    QByteArray storedBytes() const
    {
        QFile file(m_folder.filePath(QStringLiteral("Brevane/Brevane Link.conf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    static TrayEnvironment stagedEnvironment(const QString& programFolder)
    {
        TrayEnvironment environment;
        environment.staged = true;
        environment.programFolder = programFolder;
        return environment;
    }

    StoreFolder m_folder;
    ServerFolder m_programs{QStringLiteral(VONARI_FAKE_SERVER)};
    SettingOverrides m_overrides;
    TraySettings m_settings{m_overrides};
    Tray m_tray{m_settings, stagedEnvironment(m_programs.path())};
    DebugStore m_debugStore;
    InstanceGuard m_guard;
    LaunchOptions m_launch;
    EngineHost m_host{m_programs.path(), RelaunchClock::steady()};
    TrayWiring m_wiring{TrayParts{*QCoreApplication::instance(), m_tray, m_host, m_debugStore,
                                  m_guard, m_launch, m_settings, true}};
    StageBinding m_stage{m_host, m_tray};
};

} // namespace Vonari
