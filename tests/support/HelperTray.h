#pragma once

#include "app/Tray.h"
#include "common/SettingOverrides.h"
#include "common/TraySettings.h"
#include "support/StoreFolder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace Vonari {

// A controller with the real native helpers over a settings store of its own, in a fresh folder.
class HelperTray
{
public:
    Tray& tray() { return m_tray; }
    TraySettings& settings() { return m_settings; }

private:
    StoreFolder m_folder;
    SettingOverrides m_overrides;
    TraySettings m_settings{m_overrides};
    Tray m_tray{m_settings};
};

// Counts the queued calls delivered to an object, as they are delivered.
class QueuedCalls final : public QObject
{
public:
    explicit QueuedCalls(QObject& target) { target.installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }

    int count = 0;
};

// The icon, once removed, is deleted by the event loop: its native window goes with it.
inline void deleteRemovedIcon()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace Vonari
