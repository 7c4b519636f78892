/*
 * Checks how the login item is registered, removed, read and repaired. Three places have to agree
 * and are compared after the calls: the Run value with the command, the approval that holds the
 * user's own choice, and the registered path, both in TraySettings and in the store on disk. Tests
 * put the registry and the stored choices in place first, then build a TraySettings over them and
 * call the code. One test runs a copy of the tray peer in another process and reads the registry
 * from here.
 */
#include "common/LoginItem.h"
#include "common/SettingOverrides.h"
#include "common/TraySettings.h"
#include "support/LogCapture.h"
#include "support/LoginItemRegistry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The login item against the simulated machine's registry, which a running tray shares, with
// the settings store in a folder of the test's own.

namespace Vonari {
namespace {

using namespace LoginItemRegistry;

const QString kOldPath = QStringLiteral("/opt/Old Place/Vonari");
const QString kOldCommand = QStringLiteral("\"/opt/Old Place/Vonari\" --login");

class LoginItemTest : public testing::Test
{
protected:
    LoginItemTest()
    {
        QCoreApplication::setOrganizationName(QString::fromLatin1(TraySettings::kOrganisation));
        QCoreApplication::setApplicationName(QString::fromLatin1(TraySettings::kApplication));
        // QSettings::setPath counts only for objects made later, so this comes before any test
        // makes a store. The temporary folder is a member and already exists when this body runs.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    }

    // What the settings store keeps on disk, past its cache.
    QVariant storedPath() const
    {
        return QSettings().value(QStringLiteral("launch/registeredPath"));
    }
    // The local QSettings writes its values out as it goes out of scope. Tests call this before
    // they construct a TraySettings, which then starts from these choices.
    static void storeChoices(bool atLogin, const QString& registeredPath)
    {
        QSettings stored;
        stored.setValue(QStringLiteral("launch/atLogin"), atLogin);
        stored.setValue(QStringLiteral("launch/registeredPath"), registeredPath);
    }

    QTemporaryDir folder;
    SettingOverrides none;
};

TEST_F(LoginItemTest, TheCommandIsTheQuotedPathOneBlankAndTheSwitch)
{
    EXPECT_TRUE(loginItemSupported());
    EXPECT_FALSE(nativeAppPath().isEmpty());
    EXPECT_EQ(loginCommand(), QLatin1Char('"') + nativeAppPath() + QStringLiteral("\" --login"));
}

// Without a Run value, or with an empty one, the item is not registered, whatever the approval
// says. With one, only the lowest bit of the approval's first byte counts: odd means the user
// turned it off, while even, empty or absent means enabled.
TEST_F(LoginItemTest, StatusFollowsTheRunValueAndTheApprovalsFirstBit)
{
    const struct
    {
        const char* name;
        std::optional<QString> run;
        std::optional<QByteArray> approval;
        qint32 status;
    } cases[] = {
        {"no Run value", std::nullopt, std::nullopt, LoginItemNotRegistered},
        {"an empty Run value", QString(), std::nullopt, LoginItemNotRegistered},
        {"no Run value, turned off", std::nullopt, kTurnedOff, LoginItemNotRegistered},
        {"no approval", kOldCommand, std::nullopt, LoginItemEnabled},
        {"empty approval", kOldCommand, QByteArray(), LoginItemEnabled},
        {"approval with an even first byte", kOldCommand, kTurnedOn, LoginItemEnabled},
        {"approval with an odd first byte", kOldCommand, kTurnedOff, LoginItemRequiresApproval},
        {"one odd byte", kOldCommand, QByteArray("\x01", 1), LoginItemRequiresApproval},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the registry between cases; an absent value is simply not set, so one from the
        // case before would otherwise remain.
        sim::reset();
        if (c.run)
            setRunValue(*c.run);
        if (c.approval)
            setApproval(*c.approval);
        EXPECT_EQ(loginItemStatus(), c.status);
    }
}

TEST_F(LoginItemTest, RegisteringWritesTheCommandAndRecordsThePathLeavingTheApproval)
{
    // Turned off before registering, to show that registering does not overrule the user: the
    // command is written, yet the status is still that approval is required.
    setApproval(kTurnedOff);
    TraySettings store(none);
    EXPECT_TRUE(setLoginItem(true, store));
    EXPECT_EQ(runValue(), loginCommand());
    EXPECT_EQ(store.choices().launchRegisteredPath, nativeAppPath());
    EXPECT_EQ(storedPath().toString(), nativeAppPath());
    EXPECT_EQ(approval(), kTurnedOff) << "the user's choice stays";
    EXPECT_EQ(loginItemStatus(), LoginItemRequiresApproval);

    EXPECT_TRUE(setLoginItem(false, store));
    EXPECT_EQ(runValue(), std::nullopt);
    EXPECT_TRUE(store.choices().launchRegisteredPath.isEmpty());
    EXPECT_TRUE(storedPath().toString().isEmpty());
    EXPECT_EQ(approval(), kTurnedOff);
    // Nothing is registered by now, and removing it again still succeeds.
    EXPECT_TRUE(setLoginItem(false, store)) << "removal never fails";
}

TEST_F(LoginItemTest, ARunKeyThatCannotBeWrittenIsReportedAndChangesNothing)
{
    setRunValue(kOldCommand);
    storeChoices(true, kOldPath);
    TraySettings store(none);
    // Fails each write rather than the next one, so trying again would not help either.
    sim::failEvery("RegSetValueExW", ERROR_ACCESS_DENIED);
    const LogCapture log;
    const bool written = setLoginItem(true, store);
    EXPECT_EQ(log.errors(), "[login] could not write the Run key\n");
    EXPECT_FALSE(written);
    // The path is recorded only after the Run value is written. Here the write failed, so the old
    // path stays in memory and on disk, matching the old command that still stands.
    EXPECT_EQ(store.choices().launchRegisteredPath, kOldPath);
    EXPECT_EQ(storedPath().toString(), kOldPath);
    EXPECT_EQ(runValue(), kOldCommand);
    EXPECT_EQ(loginItemStatus(), LoginItemEnabled) << "a later reading sees no pending write";
}

TEST_F(LoginItemTest, UnderOverridesTheRunValueIsWrittenAndThePathKeptInMemory)
{
    storeChoices(true, kOldPath);
    SettingOverrides overrides;
    // An override of an unrelated setting is enough to keep the new path off the disk. The Run
    // value is still written, so the registry and the path in memory are new while the stored path
    // is the old one.
    overrides.apply({"Vonari", "--set", "cursor/crosshair=on"});
    TraySettings store(overrides);
    EXPECT_TRUE(setLoginItem(true, store));
    EXPECT_EQ(runValue(), loginCommand());
    EXPECT_EQ(store.choices().launchRegisteredPath, nativeAppPath());
    EXPECT_EQ(storedPath().toString(), kOldPath);
}

// The check acts only if the item is wanted, the user has not turned it off, and either the Run
// value differs from the command or the recorded path differs from the program's own. The
// comparison is exact: one blank added to the end of the command is enough to register again.
TEST_F(LoginItemTest, TheStartUpCheckReRegistersOnlyAnItemOutOfOrder)
{
    const QString here = QStringLiteral("here"); // stands for the program's own path
    const struct
    {
        const char* name;
        bool atLogin;
        std::optional<QString> run; // "here": the program's command
        std::optional<QByteArray> approval;
        QString registeredPath;     // "here": the program's path
        bool reRegisters;
    } cases[] = {
        {"in order", true, here, std::nullopt, here, false},
        {"in order, approved", true, here, kTurnedOn, here, false},
        {"the program moved", true, kOldCommand, std::nullopt, kOldPath, true},
        {"moved, but turned off by the user", true, kOldCommand, kTurnedOff, kOldPath, false},
        {"the Run value deleted by hand", true, std::nullopt, std::nullopt, here, true},
        {"the Run value emptied", true, QString(), std::nullopt, here, true},
        {"the path recorded elsewhere", true, here, std::nullopt, kOldPath, true},
        {"the command changed by hand", true, loginCommand() + QLatin1Char(' '), std::nullopt, here, true},
        {"not wanted", false, std::nullopt, std::nullopt, QString(), false},
        {"not wanted, moved", false, kOldCommand, std::nullopt, kOldPath, false},
    };
    // The same placeholder becomes the command for a Run value and the bare path for a registered
    // path, so the caller passes which one is meant.
    const auto resolve = [&](const QString& text, const QString& own) { return text == here ? own : text; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        if (c.run)
            setRunValue(resolve(*c.run, loginCommand()));
        if (c.approval)
            setApproval(*c.approval);
        const QString registered = resolve(c.registeredPath, nativeAppPath());
        storeChoices(c.atLogin, registered);
        TraySettings store(none);

        std::string printed;
        {
            // The capture covers the check alone, not the preparation before it or the comparisons
            // after it.
            const LogCapture log;
            refreshLoginItem(store);
            printed = log.output();
        }

        if (c.reRegisters) {
            EXPECT_EQ(printed, "[login] re-registering login item for " + nativeAppPath().toStdString() + "\n");
            EXPECT_EQ(runValue(), loginCommand());
            EXPECT_EQ(store.choices().launchRegisteredPath, nativeAppPath());
            EXPECT_EQ(storedPath().toString(), nativeAppPath());
            // The cases that register again have no approval set, so nothing stands between the
            // new Run value and being enabled.
            EXPECT_EQ(loginItemStatus(), LoginItemEnabled);
        } else {
            // An item left alone is left wholly: nothing printed, the Run value as it was, even if
            // absent or outdated, and the recorded path unchanged.
            EXPECT_EQ(printed, "");
            EXPECT_EQ(runValue(), c.run ? std::optional(resolve(*c.run, loginCommand())) : std::nullopt);
            EXPECT_EQ(store.choices().launchRegisteredPath, registered);
        }
        // Holds on both ways: the check reads the approval but does not write it.
        EXPECT_EQ(approval(), c.approval);
    }
}

TEST_F(LoginItemTest, AProgramInAFolderWithBlanksRegistersItsPathQuotedForARunningTrayToRead)
{
    const QString program = folder.filePath(QStringLiteral("Program Files/Brevane Link/Vonari"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    // The program takes its path from where it runs, so a copy below a folder with a blank in its
    // name is needed to see the quoting at work.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VONARI_TRAY_PEER), program));
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The settings path set in the fixture holds for this process only; the child finds its store
    // through this variable, still inside the temporary folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    run.setProcessEnvironment(environment);
    run.start(program, {QStringLiteral("login-item")});
    // Also false when the program could not be started at all.
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    EXPECT_EQ(runValue(), QLatin1Char('"') + program + QStringLiteral("\" --login"));
    EXPECT_EQ(loginItemStatus(), LoginItemEnabled);
    // On Unix, Qt's native settings are INI text in a file named after organisation and
    // application, so the child's store can be opened here by its path.
    const QSettings itsStore(folder.filePath(QStringLiteral("config/Brevane/Brevane Link.conf")),
                             QSettings::IniFormat);
    EXPECT_EQ(itsStore.value(QStringLiteral("launch/registeredPath")).toString(), program);
}

// Takes the URLs the desktop services hand to the "ms-settings" scheme.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // The desktop services call this by its name through the meta-object, so it has to stay a slot
    // that takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(LoginItemTest, OpensTheStartupAppsPage)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("ms-settings"), &catcher, "open");
    openStartupAppsSettings();
    // The handler is set for the whole process, so it is taken off before the assertion below can
    // leave the test early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("ms-settings"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front().toString(), QStringLiteral("ms-settings:startupapps"));
}

} // namespace
} // namespace Vonari

#include "LoginItemTest.moc"
