/*
 * Checks how the tray's settings are loaded, mended, overridden, changed and reset. A store reads
 * the INI file and the overrides into a TrayChoices when it is built, and the tests compare that
 * copy with the bytes on disk. The writers() table runs the same changes through three tests: a
 * real change, an unchanged value, and a change under an override. To tell whether a store synced,
 * a foreign line is put into the file after the store is built, so the order of those steps
 * matters.
 */
#include "common/SettingOverrides.h"
#include "common/TraySettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "support/FreshProcess.h"

#include <gtest/gtest.h>

#include <functional>

// The tray's settings store over an INI file in a folder of the test's own, which is what the
// native format is here.

namespace Vonari {
namespace {

// Every key away from its default.
constexpr char kEveryKey[] = R"([setup]
complete=true
completedCapabilities=1
[icon]
rememberPos=true
promoted=true
[launch]
atLogin=true
atLoginChosen=true
registeredPath=/opt/brevane/Vonari
[server]
port=5999
trellJPG=false
videoCodec=true
compatibilityMode=true
altBigText=true
[cursor]
forceRich=true
serverSide=true
crosshair=true
[capture]
appleScale=true
[color]
grayscale=true
grayscaleRed=true
[input]
swapModifiers=false
clipboard=false
stickyKeys=true
fineScrolling=true
scrollInvertY=true
scrollInvertX=true
[display]
resEnable=false
mirrorMode=false
preset=4
)";

// The values of kEveryKey as the store must hold them. As each one differs from its default, a key
// that is not read, or is read into the wrong field, makes the comparison fail.
const TrayChoices kEveryKeyChoices{
    .setupComplete = true,
    .setupCompletedCapabilities = 1,
    .iconRememberPos = true,
    .iconPromoted = true,
    .launchAtLogin = true,
    .launchAtLoginChosen = true,
    .launchRegisteredPath = QStringLiteral("/opt/brevane/Vonari"),
    .serverPort = 5999,
    .serverTrellJpg = false,
    .serverVideoCodec = true,
    .serverCompatibilityMode = true,
    .serverAltBigText = true,
    .cursorForceRich = true,
    .cursorServerSide = true,
    .cursorCrosshair = true,
    .captureAppleScale = true,
    .colorGrayscale = true,
    .colorGrayscaleRed = true,
    .inputSwapModifiers = false,
    .inputClipboard = false,
    .inputStickyKeys = true,
    .inputFineScrolling = true,
    .inputScrollInvertY = true,
    .inputScrollInvertX = true,
    .displayResEnable = false,
    .displayMirrorMode = false,
    .displayPreset = 4,
};

// An INI line the store's writes would drop, written behind its back: while the store does not
// sync, it neither sees the line nor rewrites the file.
constexpr char kForeignLine[] = "[foreign]\nkey=outside\n";

class TraySettingsTest : public testing::Test
{
protected:
    // The names and paths must be set before a store is built, since QSettings fixes its file when
    // it is constructed. Both formats point into the test's folder, which keeps the user's own
    // settings out of reach.
    TraySettingsTest()
    {
        QCoreApplication::setOrganizationName(QString::fromLatin1(TraySettings::kOrganisation));
        QCoreApplication::setApplicationName(QString::fromLatin1(TraySettings::kApplication));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    }

    // QSettings puts the file at organisation/application.conf under the user path, so this has to
    // agree with the two names set in the constructor.
    QString iniPath() const { return folder.path() + QStringLiteral("/Brevane/Brevane Link.conf"); }

    void writeIni(const QByteArray& text)
    {
        QFile file(iniPath());
        // QFile does not create folders, and in a new temporary folder the organisation's folder
        // is not there yet. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QFileInfo(iniPath()).dir().mkpath(QStringLiteral(".")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        // A file that is missing or can't be opened gives the same empty result as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QDateTime iniModified() const { return QFileInfo(iniPath()).lastModified(); }

    // Whether the store's settings object has read the file again since it was built.
    static bool synced(const TraySettings& store)
    {
        // The foreign key is in no store's memory when the store is built, so "outside" can only
        // come from a later read of the file. Without one, the empty default comes back.
        return store.value(QStringLiteral("foreign/key"), QString()).toString()
               == QStringLiteral("outside");
    }

    QTemporaryDir folder;
    // Stays empty: a store built with it sees only the file and writes its changes there.
    SettingOverrides none;
};

TEST_F(TraySettingsTest, AFreshStoreHoldsTheDefaults)
{
    const TraySettings store(none);
    EXPECT_TRUE(store.choices() == TrayChoices{});
    const TrayChoices& c = store.choices();
    // Written out as numbers because the comparison with TrayChoices{} would still hold if a
    // default were changed by mistake.
    EXPECT_EQ(c.setupCompletedCapabilities, -1);
    EXPECT_EQ(c.serverPort, 5901);
    EXPECT_EQ(c.displayPreset, 2);
    EXPECT_TRUE(c.serverTrellJpg && c.inputSwapModifiers && c.inputClipboard
                && c.displayResEnable && c.displayMirrorMode);
    EXPECT_TRUE(c.launchRegisteredPath.isEmpty());
    EXPECT_FALSE(QFile::exists(iniPath())) << "loading writes nothing";
}

TEST_F(TraySettingsTest, LoadsEveryKey)
{
    writeIni(kEveryKey);
    const TraySettings store(none);
    EXPECT_TRUE(store.choices() == kEveryKeyChoices);
}

// Ports from 1 to 65535 and presets from 0 to 4 are taken; others fall back to 5901 and 2.
// Conversion comes before the range check, so "not a number" reads 0, which is no valid port and
// ends as 5901, while the preset "large" also reads 0 and stays 0.
TEST_F(TraySettingsTest, ReadsUnreadableValuesAsQtConvertsThemAndMendsTheRanges)
{
    const struct
    {
        const char* ini;
        // Names only the fields that differ from the defaults, so {} means that the text in the
        // file had no effect.
        TrayChoices expected;
    } cases[] = {
        {"[server]\nport=0\n", {}},
        {"[server]\nport=70000\n", {}},
        {"[server]\nport=-1\n", {}},
        {"[server]\nport=65535\n", {.serverPort = 65535}},
        {"[server]\nport=1\n", {.serverPort = 1}},
        {"[server]\nport=not a number\n", {}},
        {"[display]\npreset=5\n", {}},
        {"[display]\npreset=-1\n", {}},
        {"[display]\npreset=0\n", {.displayPreset = 0}},
        // A text that is no number reads 0, which is a preset in range.
        {"[display]\npreset=large\n", {.displayPreset = 0}},
        {"[setup]\ncompletedCapabilities=\n", {.setupCompletedCapabilities = 0}},
        // Any text but "false", "0" and none is true.
        {"[input]\nclipboard=0\nstickyKeys=maybe\n", {.inputClipboard = false, .inputStickyKeys = true}},
        {"[input]\nclipboard=\n", {.inputClipboard = false}},
        // Lines that are no key and value are not read.
        {"[display]\npreset\nmirrorMode\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        // Built anew in each round, after the file is written, because the values are read at
        // construction.
        const TraySettings store(none);
        EXPECT_TRUE(store.choices() == c.expected);
        EXPECT_EQ(iniBytes(), QByteArray(c.ini)) << "a mended value is not written back";
    }
}

// Both spellings are used, "--set=key=value" and "--set" with the pair as the next argument.
// Overrides go through the same conversion and range check as stored values, and a value that
// fails falls back to the default, not to what the file holds: the port becomes 5901, not 5999.
TEST_F(TraySettingsTest, OverridesAreReadInPlaceOfTheStoredValues)
{
    writeIni(kEveryKey);
    const QDateTime modified = iniModified();
    SettingOverrides overrides;
    overrides.apply({"--set=server/port=on", "--set", "display/preset=7", "--set=input/clipboard=NO",
                     "--set=input/stickyKeys=maybe", "--set=launch/registeredPath=C:\\Vonari.exe",
                     "--set=setup/completedCapabilities=3"});
    const TraySettings store(overrides);

    TrayChoices expected = kEveryKeyChoices;
    expected.serverPort = 5901;  // "on" reads 0, out of range
    expected.displayPreset = 2;  // 7 is out of range
    expected.inputClipboard = false;
    expected.inputStickyKeys = true;
    expected.launchRegisteredPath = QStringLiteral("C:\\Vonari.exe");
    expected.setupCompletedCapabilities = 3;
    EXPECT_TRUE(store.choices() == expected);
    // value() gives the override's text before any mending. "on" has become "true" there, although
    // the port among the choices is 5901.
    EXPECT_EQ(store.value(QStringLiteral("server/port"), 1), QVariant(QStringLiteral("true")));
    // This key has no override, so the file's value wins over the default passed in.
    EXPECT_EQ(store.value(QStringLiteral("server/trellJPG"), true).toString(), "false");
    EXPECT_EQ(iniBytes(), QByteArray(kEveryKey));
    EXPECT_EQ(iniModified(), modified);
}

// Each writer on a key it owns, with the value that changes it.
struct Writer
{
    const char* key;
    // Must be run on a store that holds the defaults; there it sets a value other than the
    // default.
    std::function<void(TraySettings&)> change;
    std::function<void(TraySettings&)> keep; // writes the value the key holds
    // Compared as text, because an INI file gives its values back as strings: false is found as
    // "false" and 4 as "4".
    QVariant stored;
    // Tells from the cached choices alone whether the change arrived, without asking the file.
    std::function<bool(const TrayChoices&)> changed;
};

// Covers the named setters as well as writeFlag and write, which take the key and the TrayChoices
// member to update. Each keep function writes the default, so it counts as no change only on a
// store loaded without a file.
std::vector<Writer> writers()
{
    return {
        {"display/resEnable", [](TraySettings& s) { s.setResEnable(false); },
         [](TraySettings& s) { s.setResEnable(true); }, false,
         [](const TrayChoices& c) { return !c.displayResEnable; }},
        {"setup/complete", [](TraySettings& s) { s.setSetupComplete(true); },
         [](TraySettings& s) { s.setSetupComplete(false); }, true,
         [](const TrayChoices& c) { return c.setupComplete; }},
        {"input/clipboard",
         [](TraySettings& s) { s.writeFlag("input/clipboard", &TrayChoices::inputClipboard, false); },
         [](TraySettings& s) { s.writeFlag("input/clipboard", &TrayChoices::inputClipboard, true); },
         false, [](const TrayChoices& c) { return !c.inputClipboard; }},
        {"display/preset",
         [](TraySettings& s) { s.write("display/preset", &TrayChoices::displayPreset, 4); },
         [](TraySettings& s) { s.write("display/preset", &TrayChoices::displayPreset, 2); }, 4,
         [](const TrayChoices& c) { return c.displayPreset == 4; }},
        {"launch/registeredPath",
         [](TraySettings& s) {
             s.write("launch/registeredPath", &TrayChoices::launchRegisteredPath,
                     QStringLiteral("/opt/Vonari"));
         },
         [](TraySettings& s) {
             s.write("launch/registeredPath", &TrayChoices::launchRegisteredPath, QString());
         },
         QStringLiteral("/opt/Vonari"),
         [](const TrayChoices& c) { return c.launchRegisteredPath == "/opt/Vonari"; }},
    };
}

TEST_F(TraySettingsTest, AChangeIsCachedStoredAndSynced)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.key);
        // The last round's file would otherwise be loaded, and the store would not start from the
        // defaults.
        QFile::remove(iniPath());
        TraySettings store(none);
        // Comes after the store is built and before the change. Written earlier, the line would be
        // read at loading and synced() would prove nothing.
        writeIni(kForeignLine);
        w.change(store);
        EXPECT_TRUE(w.changed(store.choices()));
        EXPECT_TRUE(synced(store));
        QSettings file(iniPath(), QSettings::IniFormat);
        EXPECT_EQ(file.value(QString::fromLatin1(w.key)).toString(), w.stored.toString());
        // The foreign key is still there, so the store merged its change into the new content
        // instead of writing over it.
        EXPECT_EQ(file.value(QStringLiteral("foreign/key")).toString(), "outside");
    }
}

TEST_F(TraySettingsTest, AnUnchangedValueWritesAndSyncsNothing)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.key);
        QFile::remove(iniPath());
        TraySettings store(none);
        writeIni(kForeignLine);
        const QDateTime modified = iniModified();
        // The value equals the cached one, so the write must stop there: no sync, no new bytes and
        // no new modification time.
        w.keep(store);
        EXPECT_TRUE(store.choices() == TrayChoices{});
        EXPECT_FALSE(synced(store));
        EXPECT_EQ(iniBytes(), QByteArray(kForeignLine));
        EXPECT_EQ(iniModified(), modified);
    }
}

TEST_F(TraySettingsTest, UnderAnyOverrideAChangeIsCachedButNeverStored)
{
    // The override's key has nothing to do with the keys written.
    SettingOverrides overrides;
    overrides.apply({"--set", "cursor/crosshair=on"});
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.key);
        QFile::remove(iniPath());
        TraySettings store(overrides);
        writeIni(kForeignLine);
        const QDateTime modified = iniModified();
        w.change(store);
        EXPECT_TRUE(w.changed(store.choices()));
        // The override is still in force after the change to another key.
        EXPECT_TRUE(store.choices().cursorCrosshair);
        EXPECT_FALSE(synced(store));
        // Only the foreign line is in the file: neither the change nor the override was written.
        EXPECT_EQ(iniBytes(), QByteArray(kForeignLine));
        EXPECT_EQ(iniModified(), modified);
    }
}

TEST_F(TraySettingsTest, ResetPutsBackEveryDefaultAndClearsTheStoreEvenUnderOverrides)
{
    for (const bool overridden : {false, true}) {
        SCOPED_TRACE(overridden ? "with overrides" : "without overrides");
        // Written again in each round, as the reset of the round before has emptied it.
        writeIni(kEveryKey);
        SettingOverrides overrides;
        if (overridden)
            overrides.apply({"--set=server/port=7000"});
        TraySettings store(overrides);
        // Makes sure there is something to reset: the port is 5999 from the file, or 7000 from the
        // override.
        ASSERT_NE(store.choices().serverPort, 5901);
        store.reset();
        // The override is dropped from the choices too, so the port is 5901 and not 7000.
        EXPECT_TRUE(store.choices() == TrayChoices{});
        EXPECT_TRUE(QSettings(iniPath(), QSettings::IniFormat).allKeys().isEmpty());
        // Looks at the raw bytes as well, so that the result does not rest on QSettings alone.
        EXPECT_FALSE(iniBytes().contains("port"));
    }
}

// The process's store and overrides live until the process ends, so in a process of their own.
TEST_F(TraySettingsTest, TheProcessStoreUsesTheProcessOverrides)
{
    writeIni(kEveryKey);
    runInFreshProcess([&] {
        EXPECT_FALSE(overridesActive());
        // Done before instance() is first called, so that the store loads with preset 1 in place
        // of the file's 4. The port has no override and stays 5999.
        applySetOverrides({"Vonari", "--set=display/preset=1"});
        EXPECT_TRUE(overridesActive());
        TraySettings& store = TraySettings::instance();
        EXPECT_EQ(&store, &TraySettings::instance());
        EXPECT_EQ(store.choices().displayPreset, 1);
        EXPECT_EQ(store.choices().serverPort, 5999);
        // The file holds false, so this is a real change. It reaches the choices but not the file,
        // because an override is active.
        store.setResEnable(true);
        EXPECT_TRUE(store.choices().displayResEnable);
        EXPECT_EQ(iniBytes(), QByteArray(kEveryKey));
    });
}

} // namespace
} // namespace Vonari
