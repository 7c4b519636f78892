#pragma once

#include "RecordingNativeHelper.h"

#include "app/Tray.h"
#include "common/SettingOverrides.h"
#include "common/TraySettings.h"
#include "support/StoreFolder.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace Vonari {

// Counts the emissions of one of the controller's signals.
class SignalCount
{
public:
    template <typename Signal>
    SignalCount(Tray& tray, Signal signal)
    {
        QObject::connect(&tray, signal, &tray, [this] { ++count; });
    }

    int count = 0;
};

// A controller over a settings store of the test's own (an INI file in a fresh folder), with
// the overrides the test gives, and the native calls it makes recorded from its construction.
class TrayFixture : public testing::Test
{
protected:
    TrayFixture() { nativeCalls().clear(); }

    // Builds the store and the controller, after the overrides (`--set` arguments) are taken.
    void build(const QStringList& setArguments = {})
    {
        tray.reset();
        store.reset();
        overrides = std::make_unique<SettingOverrides>();
        overrides->apply(setArguments);
        store = std::make_unique<TraySettings>(*overrides);
        tray = std::make_unique<Tray>(*store, environment);
    }

    QString iniPath() const { return folder.path() + QStringLiteral("/Brevane/Brevane Link.conf"); }

    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    StoreFolder folder;
    // The waits and openers the next build hands the controller.
    TrayEnvironment environment;
    std::unique_ptr<SettingOverrides> overrides;
    std::unique_ptr<TraySettings> store;
    std::unique_ptr<Tray> tray;
};

} // namespace Vonari
