/*
 * Builds a controller for each table row, asks it for the server's arguments and compares the
 * whole list, so order counts as much as content. The other tests push changed choices through
 * applySettings() and then look at the signals, the store, the settings file and the arguments
 * built afterwards. A row's "--set" arguments hold for that controller alone, whereas applied
 * choices reach the file and would be read by the next build().
 */
#include "TrayFixture.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <vector>

// The server's command line as the controller builds it from the settings, and the Advanced
// window's one way of changing those settings.

namespace Vonari {
namespace {

constexpr char kIpcName[] = "VonariTray-4242";

// The switches go between the fixed head and the port, the setup flag and extras after the socket
// name. For example, {"-g"} gives -z -R 1584 1184 ! --usb -g -d -p 5901 --ipc and the name.
QStringList defaultsThen(const QStringList& middle, const QStringList& end = {})
{
    return QStringList{"-z", "-R", "1584", "1184", "!", "--usb"} + middle
         + QStringList{"-d", "-p", "5901", "--ipc", kIpcName} + end;
}

class TrayCommandLineTest : public TrayFixture
{
};

// The order comes from the controller, not from the settings: both reversals give "vh" although X
// is set first. Red grey wins over plain grey, and compatibility mode drops the head as well as
// the switches. Extras are appended without merging, so the last row carries "-p 5901" and later
// "-p 6000".
TEST_F(TrayCommandLineTest, TheListFollowsTheSettingsThePhaseAndTheExtras)
{
    const struct
    {
        const char* name;
        QStringList settings; // "--set" arguments
        int phase;
        QStringList extras;
        QStringList expected;
    } rows[] = {
        {"all defaults", {}, Tray::PhaseNone, {}, defaultsThen({})},
        {"nothing after --engine", {}, Tray::PhaseNone, {}, defaultsThen({})},
        {"vertical reversal", {"--set=input/scrollInvertY=on"}, Tray::PhaseNone, {},
         defaultsThen({"-r"})},
        {"horizontal reversal", {"--set=input/scrollInvertX=on"}, Tray::PhaseNone, {},
         defaultsThen({"-r", "h"})},
        {"both reversals", {"--set=input/scrollInvertX=on", "--set=input/scrollInvertY=on"},
         Tray::PhaseNone, {}, defaultsThen({"-r", "vh"})},
        {"grey", {"--set=color/grayscale=on"}, Tray::PhaseNone, {}, defaultsThen({"-g"})},
        {"grey from red alone", {"--set=color/grayscaleRed=on"}, Tray::PhaseNone, {},
         defaultsThen({"-g", "r"})},
        {"both greys", {"--set=color/grayscale=on", "--set=color/grayscaleRed=on"},
         Tray::PhaseNone, {}, defaultsThen({"-g", "r"})},
        {"every other switch",
         {"--set=server/trellJPG=off", "--set=server/videoCodec=on", "--set=cursor/crosshair=on",
          "--set=cursor/forceRich=on", "--set=cursor/serverSide=on",
          "--set=input/swapModifiers=off", "--set=input/clipboard=off",
          "--set=input/stickyKeys=on", "--set=input/fineScrolling=on",
          "--set=capture/appleScale=on", "--set=server/altBigText=on"},
         Tray::PhaseNone, {},
         defaultsThen({"-y", "--video-codec", "-c", "25", "1", "-b", "!", "-i", "-k", "-x", "-t",
                       "-f"})},
        {"compatibility mode", {"--set=server/compatibilityMode=on", "--set=server/port=6100"},
         Tray::PhaseNone, {}, {"-d", "-p", "6100", "--ipc", kIpcName}},
        {"setup mode", {}, Tray::PhaseCap, {}, defaultsThen({}, {"--setup-mode"})},
        {"extras in their order at the end", {"--set=input/stickyKeys=on"},
         Tray::PhaseComplete, {"-T", "--fps", "30", "-p", "6000"},
         defaultsThen({"-t"}, {"--setup-mode", "-T", "--fps", "30", "-p", "6000"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build(row.settings);
        tray->setEngineExtras(row.extras);
        tray->setSetupPhase(row.phase);
        EXPECT_EQ(tray->serverArguments(kIpcName), row.expected);
    }
}

// The Advanced window's values, in the slot's order.
void apply(Tray& tray, const TrayChoices& c)
{
    // The slot takes the port and then sixteen plain bools by position, so two of them swapped
    // would still compile; keep this order equal to the slot's.
    tray.applySettings(c.serverPort, c.serverTrellJpg, c.serverVideoCodec, c.cursorForceRich,
                       c.cursorCrosshair, c.serverCompatibilityMode, c.cursorServerSide,
                       c.colorGrayscale, c.colorGrayscaleRed, c.inputSwapModifiers,
                       c.inputClipboard, c.inputStickyKeys, c.inputFineScrolling,
                       c.inputScrollInvertY, c.inputScrollInvertX, c.serverAltBigText,
                       c.captureAppleScale);
}

// A restart is asked for when the server is running, starting or waiting and something other than
// the text size changed. It does not depend on the arguments: the scale alone restarts the server
// although the list stays the same.
TEST_F(TrayCommandLineTest, ApplyingSettingsStoresTheChangesAndRestartsARunningServer)
{
    const struct
    {
        const char* name;
        QStringList settings;
        Tray::ServerState state;
        TrayChoices applied;
        // Compared with a sorted key list, so a row must name its keys in sorted order. With
        // overrides the list is empty: the choices take effect but nothing is written.
        QStringList written; // keys in the file afterwards
        bool restart;
        bool sameArguments;
    } rows[] = {
        {"nothing changed", {}, Tray::Running, {}, {}, false, true},
        {"only the text size", {}, Tray::Running, {.serverAltBigText = true},
         {"server/altBigText"}, false, true},
        {"only the scale", {}, Tray::Running, {.captureAppleScale = true},
         {"capture/appleScale"}, true, true},
        {"while starting", {}, Tray::Starting, {.inputClipboard = false}, {"input/clipboard"},
         true, false},
        {"while waiting", {}, Tray::WaitingPermission, {.inputClipboard = false},
         {"input/clipboard"}, true, false},
        {"while stopped", {}, Tray::Stopped, {.inputClipboard = false, .inputStickyKeys = true},
         {"input/clipboard", "input/stickyKeys"}, false, false},
        {"a port out of range", {}, Tray::Running, {.serverPort = 70000}, {"server/port"}, true,
         false},
        {"with overrides", {"--set=server/port=5999"}, Tray::Running,
         {.serverPort = 6000, .serverAltBigText = true, .inputClipboard = false}, {}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Keys written by the row before would otherwise be loaded by build() and turn up in the
        // list of written keys.
        QFile::remove(iniPath());
        build(row.settings);
        tray->setState(row.state);
        const QStringList argumentsBefore = tray->serverArguments(kIpcName);
        int settingsChanged = 0;
        int restarts = 0;
        QObject::connect(tray.get(), &Tray::settingsChanged, [&] { ++settingsChanged; });
        QObject::connect(tray.get(), &Tray::reqRestart, [&] { ++restarts; });

        const TrayChoices& applied = row.applied;
        apply(*tray, applied);

        // Announced once even when the applied values equal the old ones.
        EXPECT_EQ(settingsChanged, 1);
        EXPECT_EQ(restarts, row.restart ? 1 : 0);
        EXPECT_TRUE(store->choices() == applied) << "in effect for this run";
        EXPECT_EQ(tray->port(), applied.serverPort);
        QSettings file(iniPath(), QSettings::IniFormat);
        QStringList written = file.allKeys();
        written.sort();
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(tray->serverArguments(kIpcName) == argumentsBefore, row.sameArguments);
    }
}

// The text size switch is left out of the list because changing it asks for no restart.
TEST_F(TrayCommandLineTest, EverySwitchButTheTextSizeRestartsARunningServer)
{
    bool TrayChoices::*const switches[] = {
        &TrayChoices::serverTrellJpg,     &TrayChoices::serverVideoCodec,
        &TrayChoices::cursorForceRich,    &TrayChoices::cursorCrosshair,
        &TrayChoices::serverCompatibilityMode, &TrayChoices::cursorServerSide,
        &TrayChoices::colorGrayscale,     &TrayChoices::colorGrayscaleRed,
        &TrayChoices::inputSwapModifiers, &TrayChoices::inputClipboard,
        &TrayChoices::inputStickyKeys,    &TrayChoices::inputFineScrolling,
        &TrayChoices::inputScrollInvertY, &TrayChoices::inputScrollInvertX,
        &TrayChoices::captureAppleScale,
    };
    build();
    tray->setState(Tray::Running);
    int restarts = 0;
    QObject::connect(tray.get(), &Tray::reqRestart, [&] { ++restarts; });
    for (bool TrayChoices::*field : switches) {
        // Starts from the choices now in effect, so exactly one switch differs at each step;
        // switches flipped earlier stay flipped.
        TrayChoices applied = store->choices();
        applied.*field = !(applied.*field);
        const int before = restarts;
        apply(*tray, applied);
        EXPECT_EQ(restarts, before + 1);
        EXPECT_EQ(store->choices().*field, applied.*field);
    }
}

// Applying does not check the range: 70000 reaches the arguments and the file as it is. Only the
// next build, reading it back, falls to 5901.
TEST_F(TrayCommandLineTest, AStoredPortOutOfRangeServesThisRunAndIsMendedAtTheNextStart)
{
    build();
    TrayChoices applied = store->choices();
    applied.serverPort = 70000;
    apply(*tray, applied);
    const QStringList arguments = tray->serverArguments(kIpcName);
    const qsizetype port = arguments.indexOf("-p");
    // Stops here when "-p" is missing, since index -1 would make the next line look at the first
    // argument.
    ASSERT_GE(port, 0);
    EXPECT_EQ(arguments.value(port + 1), "70000");
    EXPECT_EQ(QSettings(iniPath(), QSettings::IniFormat).value("server/port").toInt(), 70000);

    // The file is kept on purpose, so this controller meets the stored 70000.
    build();
    EXPECT_EQ(tray->port(), 5901);
    EXPECT_TRUE(tray->serverArguments(kIpcName).contains("5901"));
}

} // namespace
} // namespace Vonari
