#pragma once

#include "app/EngineHost.h"
#include "app/InstanceGuard.h"
#include "app/LaunchOptions.h"
#include "app/SettingOverrides.h"
#include "app/Tray.h"
#include "app/TraySettings.h"
#include "app/TrayWiring.h"
#include "debugstore/DebugStore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace Vonari {

// The controller with the real native helpers over a settings store of its own, wired to an
// engine host as the start-up wires them. No server is ever started: lines reach the controller
// only through the host's parser.
class StagedTray
{
public:
    Tray& tray() { return m_tray; }
    EngineHost& host() { return m_host; }

private:
    // Before the store: the settings go to the fresh folder.
    struct SettingsFolder
    {
        SettingsFolder()
        {
            QCoreApplication::setOrganizationName(QString::fromLatin1(TraySettings::kOrganisation));
            QCoreApplication::setApplicationName(QString::fromLatin1(TraySettings::kApplication));
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        }

        QTemporaryDir folder;
    };

    SettingsFolder m_folder;
    SettingOverrides m_overrides;
    TraySettings m_settings{m_overrides};
    Tray m_tray{m_settings};
    DebugStore m_debugStore;
    InstanceGuard m_guard;
    LaunchOptions m_launch;
    EngineHost m_host;
    TrayWiring m_wiring{TrayParts{*QCoreApplication::instance(), m_tray, m_host, m_debugStore,
                                  m_guard, m_launch, m_settings}};
};

} // namespace Vonari
