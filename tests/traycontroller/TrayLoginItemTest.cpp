/*
 * Sets, reads and refreshes the login item through the controller, then compares the registry's
 * Run value, the stored keys and the number of change signals. The Run value and the user's
 * approval decide what the properties say, while the settings keep the wish and whether a choice
 * was made. A completed setup registers the item only after a delay, so those cases have to serve
 * the event loop before they look.
 */
#include "TrayFixture.h"

#include "common/LoginItem.h"
#include "support/LogCapture.h"
#include "support/LoginItemRegistry.h"
#include "support/WaitUntil.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

// The login item as the windows reach it through the controller, against the simulated
// machine's registry, and the default the setup flow gives it.

namespace Vonari {
namespace {

namespace Registry = LoginItemRegistry;

// Takes the URLs the desktop would open.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    // The list is held by reference and must outlive the sink.
    explicit UrlSink(QList<QUrl>& opened) : m_opened(opened) {}

public slots:
    // The desktop services call this slot by its name, which is why the class needs Q_OBJECT and
    // the moc include at the end.
    void open(const QUrl& url) { m_opened.append(url); }

private:
    QList<QUrl>& m_opened;
};

class TrayLoginItemTest : public TrayFixture
{
protected:
    TrayLoginItemTest()
    {
        // The delay has to be set before build(), which hands the environment to the controller.
        environment.loginItemDelay = std::chrono::milliseconds(30);
        build();
    }

    // What the settings file holds, past the store's cache.
    QVariant stored(const char* key) const { return QSettings().value(QString::fromLatin1(key)); }
};

TEST_F(TrayLoginItemTest, ChoosingWritesTheRunValueAndBothKeysAndSignalsEachTime)
{
    SignalCount changes(*tray, &Tray::launchAtLoginChanged);
    tray->setLaunchAtLogin(true);
    EXPECT_EQ(Registry::runValue(), loginCommand());
    EXPECT_TRUE(stored("launch/atLoginChosen").toBool());
    EXPECT_TRUE(stored("launch/atLogin").toBool());
    EXPECT_TRUE(tray->launchAtLogin());
    EXPECT_EQ(changes.count, 1);

    // The choice is recorded again even when it was already made.
    QSettings().remove(QStringLiteral("launch/atLoginChosen"));
    // With the key removed, finding it again proves that this call wrote it, and not the one
    // before.
    tray->setLaunchAtLogin(false);
    EXPECT_EQ(Registry::runValue(), std::nullopt);
    EXPECT_TRUE(stored("launch/atLoginChosen").toBool());
    EXPECT_FALSE(stored("launch/atLogin").toBool());
    EXPECT_FALSE(tray->launchAtLogin());
    EXPECT_EQ(changes.count, 2);
}

TEST_F(TrayLoginItemTest, ARefusedRunKeyIsReportedAndStillSignalled)
{
    const LogCapture log;
    // Every write of a registry value fails from here on, so no Run value can appear.
    sim::failEvery("RegSetValueExW", ERROR_ACCESS_DENIED);
    SignalCount changes(*tray, &Tray::launchAtLoginChanged);
    tray->setLaunchAtLogin(true);
    EXPECT_TRUE(log.hasLine("[tray] the system refused to change the login item"));
    EXPECT_EQ(Registry::runValue(), std::nullopt);
    // The property follows the registered item and not the stored wish, so the two differ here.
    EXPECT_FALSE(tray->launchAtLogin());
    // The wish stays, so the start-up's check registers it once the key can be written.
    EXPECT_TRUE(stored("launch/atLogin").toBool());
    EXPECT_EQ(changes.count, 1);
}

TEST_F(TrayLoginItemTest, APreviewKeepsTheChoiceInMemoryAndTouchesNothing)
{
    tray->setSetupPreview(true);
    EXPECT_TRUE(tray->launchAtLogin()) << "a preview starts as if the item were on";
    SignalCount changes(*tray, &Tray::launchAtLoginChanged);
    tray->setLaunchAtLogin(false);
    EXPECT_FALSE(tray->launchAtLogin());
    tray->setLaunchAtLogin(true);
    EXPECT_TRUE(tray->launchAtLogin());
    EXPECT_EQ(changes.count, 2);
    // The registry and both keys are still untouched after two choices, although each choice was
    // signalled and could be read back.
    EXPECT_EQ(Registry::runValue(), std::nullopt);
    EXPECT_FALSE(stored("launch/atLoginChosen").isValid());
    EXPECT_FALSE(stored("launch/atLogin").isValid());
}

TEST_F(TrayLoginItemTest, ThePropertiesFollowTheItemsStatus)
{
    const struct
    {
        const char* name;
        std::optional<QByteArray> approval; // with a Run value; nothing: no Run value either
        qint32 status;
        bool atLogin;
        bool needsApproval;
    } rows[] = {
        {"not registered", std::nullopt, LoginItemNotRegistered, false, false},
        {"enabled", Registry::kTurnedOn, LoginItemEnabled, true, false},
        {"turned off by the user", Registry::kTurnedOff, LoginItemRequiresApproval, true, true},
    };
    // One controller serves all rows and is not told of the changes between them, so its
    // properties have to read the item's status at each call.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim::reset();
        // A row without an approval leaves the registry as the reset made it, with no Run value.
        if (row.approval) {
            Registry::setRunValue(loginCommand());
            Registry::setApproval(*row.approval);
        }
        ASSERT_EQ(loginItemStatus(), row.status);
        // An item the user turned off still counts as chosen for login; the separate approval
        // property tells it from an enabled one.
        EXPECT_EQ(tray->launchAtLogin(), row.atLogin);
        EXPECT_EQ(tray->launchAtLoginNeedsApproval(), row.needsApproval);
        EXPECT_TRUE(tray->launchAtLoginSupported());
    }
    SignalCount changes(*tray, &Tray::launchAtLoginChanged);
    // Nothing has changed since the last row, yet a refresh signals, so that whoever shows the
    // status reads it again.
    tray->refreshLaunchAtLogin();
    EXPECT_EQ(changes.count, 1);
}

TEST_F(TrayLoginItemTest, TheStartupAppsPageOpens)
{
    QList<QUrl> opened;
    UrlSink sink(opened);
    QDesktopServices::setUrlHandler(QStringLiteral("ms-settings"), &sink, "open");
    tray->openLoginItemSettings();
    // The handler is removed while the sink still exists, since the registration does not own it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("ms-settings"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("ms-settings:startupapps"))});
}

TEST_F(TrayLoginItemTest, ACompletedSetupTurnsTheItemOnLaterUnlessTheUserChose)
{
    const struct
    {
        const char* name;
        bool chosenBefore;
        bool preview;
        bool registered;
    } rows[] = {
        {"never chosen", false, false, true},
        {"chosen before", true, false, false},
        {"in a preview", false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim::reset();
        // The registry and the settings are both emptied before build(), so that no choice from
        // the row before reaches the new store.
        QSettings().clear();
        if (row.chosenBefore)
            QSettings().setValue(QStringLiteral("launch/atLoginChosen"), true);
        build();
        // The preview is set before the setup completes, because it decides whether the completion
        // may register anything.
        tray->setSetupPreview(row.preview);
        tray->setSetupPhase(Tray::PhasePortDone);
        SignalCount changes(*tray, &Tray::launchAtLoginChanged);
        tray->completeSetup();
        // No events have been served since the completion, so the delayed registration cannot have
        // run yet.
        EXPECT_EQ(Registry::runValue(), std::nullopt) << "not at once";
        if (row.registered) {
            ASSERT_TRUE(serveUntil([] { return Registry::runValue().has_value(); }));
            EXPECT_EQ(Registry::runValue(), loginCommand());
            EXPECT_TRUE(stored("launch/atLoginChosen").toBool());
            // The delayed registration goes the way of a choice: it writes the Run value, records
            // the choice and signals once.
            EXPECT_EQ(changes.count, 1);
            continue;
        }
        // Well past the interval, nothing has been registered.
        bool waited = false;
        // Four intervals of 30 ms make 120 ms, so a registration due after one interval would have
        // shown by then.
        QTimer::singleShot(environment.loginItemDelay * 4, [&waited] { waited = true; });
        ASSERT_TRUE(serveUntil([&waited] { return waited; }));
        EXPECT_EQ(Registry::runValue(), std::nullopt);
        EXPECT_EQ(changes.count, 0);
    }
}

} // namespace
} // namespace Vonari

#include "TrayLoginItemTest.moc"
