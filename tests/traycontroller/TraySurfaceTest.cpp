/*
 * Compares the meta-object of Tray with hand-written tables, then checks the values a newly built
 * controller starts with. The tables list properties, signals, slots and invokables in declaration
 * order; methodsOf() reads the real lists from Tray::staticMetaObject, and the tests match both
 * sides entry by entry. Adding, removing, renaming or moving a member of Tray therefore means the
 * same edit in these tables. The table tests need no Tray object, while the TrayConstructed tests
 * call build() and read the result through properties and getters.
 */
#include "TrayFixture.h"

#include "common/DriverProbes.h"
#include "windows/VirtualDisplaySupport.h"

#include <QDir>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>

#include <sim/Modules.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What QML sees of the controller, read through the meta-object system: a property with a
// wrong type or notify signal, or a method missing from the table, fails here and not silently
// in a window.

namespace Vonari {
namespace {

// One expected property. A row's position counts as much as its contents, because the test pairs
// row i with the i-th property that Tray itself declares.
struct PropertyRow
{
    const char* name;
    // Compared by type id, so a property declared with an enum type would not match Int, although
    // its value converts to one.
    QMetaType::Type type;
    // True only where the property itself can be written. A setter that exists as a plain slot
    // does not count: clients is false here although setClients(int) is in kSlots.
    bool writable;
    // The bare signal name, without the parentheses used in kSignals, since it is compared with
    // QMetaMethod::name().
    const char* notify; // none for a constant
};

constexpr QMetaType::Type Int = QMetaType::Int;
constexpr QMetaType::Type Bool = QMetaType::Bool;
constexpr QMetaType::Type Text = QMetaType::QString;
constexpr QMetaType::Type List = QMetaType::QVariantList;

// Rows may share a signal: realIP and realPort both name realIPChanged, so that one signal
// refreshes QML bindings on either. A row with nullptr demands a property declared CONSTANT, not
// merely one that lacks a notify signal.
const PropertyRow kProperties[] = {
    {"port", Int, false, "settingsChanged"},
    {"trellJPG", Int, false, "settingsChanged"},
    {"videoCodec", Bool, false, "settingsChanged"},
    {"forceRichCursor", Bool, false, "settingsChanged"},
    {"compatibilityMode", Bool, false, "settingsChanged"},
    {"altBigText", Bool, false, "settingsChanged"},
    {"serverSideCursor", Bool, false, "settingsChanged"},
    {"crosshair", Bool, false, "settingsChanged"},
    {"appleScale", Bool, false, "settingsChanged"},
    {"grayscale", Bool, false, "settingsChanged"},
    {"grayscaleRed", Bool, false, "settingsChanged"},
    {"swapModifiers", Bool, false, "settingsChanged"},
    {"clipboard", Bool, false, "settingsChanged"},
    {"stickyKeys", Bool, false, "settingsChanged"},
    {"fineScrolling", Bool, false, "settingsChanged"},
    {"scrollInvertY", Bool, false, "settingsChanged"},
    {"scrollInvertX", Bool, false, "settingsChanged"},
    {"menuShow", Int, true, "menuShowChanged"},
    {"advShow", Int, true, "advShowChanged"},
    {"debugShow", Bool, true, "debugShowChanged"},
    {"state", Int, false, "stateChanged"},
    {"clients", Int, false, "clientsChanged"},
    {"realIP", Text, false, "realIPChanged"},
    {"realPort", Int, false, "realIPChanged"},
    {"beaconHostname", Text, false, "beaconChanged"},
    {"beaconKind", Text, false, "beaconChanged"},
    {"beaconSupported", Bool, false, "beaconChanged"},
    {"hasAmbrel", Int, false, "hasAmbrelChanged"},
    {"hasWarmth", Int, false, "hasWarmthChanged"},
    {"backlight", Int, true, "backlightChanged"},
    {"warmth", Int, true, "warmthChanged"},
    {"portrait", Int, false, "portraitChanged"},
    {"resEnable", Int, true, "resEnableChanged"},
    {"preset", Int, true, "presetChanged"},
    {"zoomScales", List, false, nullptr},
    {"mirrorMode", Bool, false, "mirrorModeChanged"},
    {"displaySupport", Int, false, "displaySupportChanged"},
    {"displayRepairing", Bool, false, "displayRepairingChanged"},
    {"displayStale", Bool, false, "displayStaleChanged"},
    {"displayInstalling", Bool, false, "displayInstallingChanged"},
    {"displayPackaged", Bool, false, nullptr},
    {"displayBusy", Bool, false, "displayBusyChanged"},
    {"usbStage", Int, false, "usbStateChanged"},
    {"usbFault", Int, false, "usbStateChanged"},
    {"usbRemediable", Bool, false, "usbStateChanged"},
    {"usbMessage", Text, false, "usbStateChanged"},
    {"usbInstalling", Bool, false, "usbInstallingChanged"},
    {"usbNoticeShow", Bool, false, "usbNoticeChanged"},
    {"usbNoticeFailed", Bool, false, "usbNoticeChanged"},
    {"usbNoticeCommand", Text, false, "usbNoticeChanged"},
    {"debugBypassClient", Bool, false, nullptr},
    {"debugGuideOnly", Bool, false, nullptr},
    {"setupPhase", Int, false, "setupPhaseChanged"},
    {"setupActive", Bool, false, "setupPhaseChanged"},
    {"setupPreview", Bool, false, nullptr},
    {"setupPhaseName", Text, false, "setupPhaseChanged"},
    {"setupNeedsNetwork", Bool, false, "setupRequirementsChanged"},
    {"setupNeedsDirect", Bool, false, "setupRequirementsChanged"},
    {"appName", Text, false, nullptr},
    {"hasPortConflict", Bool, false, "portConflictChanged"},
    {"conflictProcessName", Text, false, "portConflictChanged"},
    {"conflictProcessUser", Text, false, "portConflictChanged"},
    {"conflictIsSameUser", Bool, false, "portConflictChanged"},
    {"conflictIsVonari", Bool, false, "portConflictChanged"},
    {"conflictPort", Int, false, "portConflictChanged"},
    {"conflictPid", Int, false, "portConflictChanged"},
    {"conflictKillFailed", Bool, false, "portConflictChanged"},
    {"conflictKillSuccess", Bool, false, "portConflictChanged"},
    {"conflictKillCommand", Text, false, "portConflictChanged"},
    {"portConflictLoading", Bool, false, "portConflictChanged"},
    {"portConflictShow", Bool, false, "portConflictShowChanged"},
    {"rememberIconPos", Bool, false, "rememberIconPosChanged"},
    {"launchAtLoginSupported", Bool, false, nullptr},
    {"launchAtLogin", Bool, false, "launchAtLoginChanged"},
    {"launchAtLoginNeedsApproval", Bool, false, "launchAtLoginChanged"},
    {"guideShow", Bool, false, "guideShowChanged"},
};

// Signatures in the normalized form moc stores: no spaces, no parameter names, and QString for a
// const QString& parameter. Written any other way, an entry fails the comparison even though the
// signal exists.
const char* const kSignals[] = {
    "stateChanged()",
    "realIPChanged()",
    "beaconChanged()",
    "clientsChanged()",
    "menuShowChanged()",
    "advShowChanged()",
    "debugShowChanged()",
    "resEnableChanged()",
    "presetChanged()",
    "mirrorModeChanged()",
    "displaySupportChanged()",
    "displayRepairingChanged()",
    "displayStaleChanged()",
    "displayInstallingChanged()",
    "displayBusyChanged()",
    "usbStateChanged()",
    "usbInstallingChanged()",
    "usbNoticeChanged()",
    "backlightChanged()",
    "warmthChanged()",
    "hasAmbrelChanged()",
    "hasWarmthChanged()",
    "portraitChanged()",
    "settingsChanged()",
    "reqRescale(int,int)",
    "reqDisplay(bool,int,int,bool,bool,int,qulonglong,QString)",
    "displayTrace(QString)",
    "reqBacklight(int)",
    "reqWarmth(int)",
    "reqUsbQuery()",
    "reqStart()",
    "reqStop()",
    "reqRestart()",
    "reqQuit()",
    "setupPhaseChanged()",
    "setupRequirementsChanged()",
    "reqSetupCap()",
    "reqSetupRetryCap()",
    "reqSetupNetwork()",
    "reqSetupDirect()",
    "portConflictChanged()",
    "portConflictShowChanged()",
    "reqRetryAfterPortConflict()",
    "rememberIconPosChanged()",
    "guideShowChanged()",
    "launchAtLoginChanged()",
};

// Some setters take a bool while their property is an Int, as with setMenuShow(bool) and menuShow.
// The last entry is one signature in two adjacent literals, which the compiler joins; a comma
// between them would turn it into two entries.
const char* const kSlots[] = {
    "noteUserInteraction()",
    "noteMenuVisible(bool)",
    "setState(ServerState)",
    "setPortConflict(int)",
    "stagePortConflict(QString,QString,bool,bool,bool,int,bool)",
    "setRealIP(QString,int)",
    "setBeaconInfo(QString,QString,bool)",
    "setClients(int)",
    "showToast(QString,int)",
    "setMenuShow(bool)",
    "setAdvShow(bool)",
    "setDebugShow(bool)",
    "setResEnable(bool)",
    "setPreset(int)",
    "setHasAmbrel(bool)",
    "setHasWarmth(bool)",
    "setPortrait(bool)",
    "applyDisplayState(bool,int,int,bool,bool,int,int,bool,bool,qulonglong,bool)",
    "saveClientDebug(QString)",
    "setBacklight(int)",
    "setWarmth(int)",
    "sendBacklight(int)",
    "sendWarmth(int)",
    "startServer()",
    "stopServer()",
    "restartServer()",
    "quit()",
    "applySettings(int,bool,bool,bool,bool,bool,bool,bool,bool,bool,bool,bool,bool,bool,bool,"
    "bool,bool)",
};

// Q_INVOKABLE functions outside a slots section. QML can call slots as well, but the meta-object
// keeps the two kinds apart, so turning one of these into a slot means moving its entry to kSlots.
const char* const kInvokables[] = {
    "dismissPortConflict()",
    "styleMenu(QObject*)",
    "styleAdv(QObject*)",
    "dragWindow(QObject*)",
    "sizeMenu(int,int)",
    "focusAdv()",
    "showMenu(QObject*)",
    "hideMenu()",
    "showAdv(QObject*)",
    "centerAdv(QObject*)",
    "hideAdv(QObject*)",
    "roomFor(QObject*,int)",
    "placeWindow(QObject*,int,int,int,int)",
    "styleDebug(QObject*)",
    "setDebugClickableRects(QVariantList)",
    "userSetMirrorMode(bool)",
    "styleSetup(QObject*)",
    "setSetupClickableRects(QVariantList)",
    "setupAction()",
    "setupRetry()",
    "completeSetup()",
    "killConflictingProcess()",
    "clearPortConflict()",
    "retryFromPortConflict()",
    "confirmKillSuccess()",
    "styleGuide(QObject*)",
    "getIconX()",
    "isIconSuspect()",
    "fixIconPosition()",
    "showIconHiddenAlert()",
    "hideGuide()",
    "setRememberIconPos(bool)",
    "setLaunchAtLogin(bool)",
    "refreshLaunchAtLogin()",
    "openLoginItemSettings()",
    "openDisplaySettings()",
    "repairDisplayDriver()",
    "installDisplayDriver()",
    "installUsbDriver()",
    "dismissUsbNotice()",
    "previewStep(int)",
    "previewVariant()",
};

// Lists the signatures of one kind of method in meta-object order, which within a kind is the
// order of declaration.
std::vector<std::string> methodsOf(QMetaMethod::MethodType type)
{
    const QMetaObject& meta = Tray::staticMetaObject;
    std::vector<std::string> found;
    // Starting at methodOffset() leaves out what Tray inherits, such as QObject's deleteLater(),
    // so the tables hold only Tray's own methods.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // A default argument adds a copy of the method without it.
        if (method.methodType() != type || (method.attributes() & QMetaMethod::Cloned) != 0)
            continue;
        // The signature carries the parameter types but no return type, so a changed return type
        // does not show in these lists.
        found.push_back(method.methodSignature().toStdString());
    }
    return found;
}

// Row 0 stands for the property at propertyOffset(), Tray's first own one, and not for QObject's
// objectName at index 0.
TEST(TraySurface, EveryPropertyInOrderWithItsTypeAccessAndNotifySignal)
{
    const QMetaObject& meta = Tray::staticMetaObject;
    // Stops the test when the counts differ: with too few properties the loop would ask for ones
    // that do not exist, and with too many the surplus would go unnoticed.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), int(std::size(kProperties)));
    for (int i = 0; i < int(std::size(kProperties)); ++i) {
        const PropertyRow& row = kProperties[i];
        SCOPED_TRACE(row.name);
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        // Two declarations that swap places keep the count right and fail here, on both rows.
        EXPECT_STREQ(property.name(), row.name);
        EXPECT_EQ(property.metaType().id(), int(row.type)) << property.typeName();
        EXPECT_EQ(property.isWritable(), row.writable);
        // Constancy and the notify signal are checked separately because a property may have
        // neither. For a nullptr row such a property would pass the signal check alone, yet QML
        // could not learn of its changes.
        EXPECT_EQ(property.isConstant(), row.notify == nullptr);
        EXPECT_EQ(property.hasNotifySignal(), row.notify != nullptr);
        // A constant property has no notify signal whose name could be compared.
        if (row.notify != nullptr) {
            EXPECT_EQ(property.notifySignal().name(), QByteArray(row.notify));
        }
    }
}

// Whole vectors are compared, so a missing, extra or moved entry fails and the message shows both
// lists.
TEST(TraySurface, SignalsSlotsAndInvokablesInTheirOrder)
{
    // QMetaMethod::Method is the kind given to invokables that are neither signals nor slots.
    const struct
    {
        QMetaMethod::MethodType type;
        std::vector<std::string> expected;
    } kinds[] = {
        {QMetaMethod::Signal, {std::begin(kSignals), std::end(kSignals)}},
        {QMetaMethod::Slot, {std::begin(kSlots), std::end(kSlots)}},
        {QMetaMethod::Method, {std::begin(kInvokables), std::end(kInvokables)}},
    };
    for (const auto& kind : kinds) {
        // The kind appears in a failure as a number: 0 for Method, 1 for Signal, 2 for Slot.
        SCOPED_TRACE(int(kind.type));
        EXPECT_EQ(methodsOf(kind.type), kind.expected);
    }
    const QMetaObject& meta = Tray::staticMetaObject;
    // Return types are checked by hand for the invokables whose results have a type worth pinning,
    // since the lists above cannot show them. The lookup needs the normalized signature; an
    // unknown one gives index -1, and the type check then fails.
    const QMetaMethod roomFor = meta.method(meta.indexOfMethod("roomFor(QObject*,int)"));
    EXPECT_EQ(roomFor.returnMetaType().id(), int(QMetaType::QRect));
    const QMetaMethod iconX = meta.method(meta.indexOfMethod("getIconX()"));
    EXPECT_EQ(iconX.returnMetaType().id(), int(QMetaType::Int));
    const QMetaMethod suspect = meta.method(meta.indexOfMethod("isIconSuspect()"));
    EXPECT_EQ(suspect.returnMetaType().id(), int(QMetaType::Bool));
}

// The position of a key in its list is also its expected number, so Running must be 3 and PhaseCap
// must be 2. Inserting a key in the middle of either enum shifts the numbers QML sees and fails
// here.
TEST(TraySurface, BothEnumsAreKnownByName)
{
    const struct
    {
        const char* enumName;
        std::vector<std::string> keys;
    } enums[] = {
        {"ServerState", {"Stopped", "Starting", "WaitingPermission", "Running"}},
        {"SetupPhase",
         {"PhaseNone", "PhaseConnecting", "PhaseCap", "PhaseCapBusy", "PhaseCapDone",
          "PhaseNetwork", "PhaseNetworkBusy", "PhaseNetworkDone", "PhaseDirect",
          "PhaseDirectBusy", "PhaseDirectDone", "PhasePort", "PhasePortBusy", "PhasePortDone",
          "PhaseComplete"}},
    };
    const QMetaObject& meta = Tray::staticMetaObject;
    for (const auto& e : enums) {
        SCOPED_TRACE(e.enumName);
        const int index = meta.indexOfEnumerator(e.enumName);
        // The index is -1 for an enum that is not registered with the meta-object, and there would
        // be no keys to read.
        ASSERT_GE(index, 0);
        const QMetaEnum metaEnum = meta.enumerator(index);
        // With the count equal and each value from 0 upwards matched to its own key, no unlisted
        // key can remain.
        ASSERT_EQ(metaEnum.keyCount(), int(e.keys.size()));
        for (int value = 0; value < int(e.keys.size()); ++value)
            EXPECT_EQ(metaEnum.valueToKey(value), e.keys[value]);
    }
}

// Does not build the controller itself, so that a test can arrange the simulated system first, as
// the driver test below has to.
class TrayConstructed : public TrayFixture
{
};

TEST_F(TrayConstructed, StartsFromTheDesignedValuesAndCallsNothingNative)
{
    build();
    // Each value also states the expected type: 5901 makes an int, false a bool, and QString() an
    // empty variant of string type. A state of 2 is WaitingPermission and a setupPhase of 0 is
    // PhaseNone. displaySupport and displayPackaged depend on the driver probe and are checked in
    // the next test.
    const struct
    {
        const char* name;
        QVariant value;
    } values[] = {
        {"port", 5901}, {"trellJPG", 1}, {"swapModifiers", true}, {"clipboard", true},
        {"menuShow", 0}, {"advShow", 0}, {"debugShow", false}, {"state", 2}, {"clients", 0},
        {"realIP", QString()}, {"realPort", 0}, {"beaconHostname", QString()},
        {"beaconKind", QString()}, {"beaconSupported", true}, {"hasAmbrel", 0}, {"hasWarmth", 0},
        {"backlight", 50}, {"warmth", 0}, {"portrait", 0}, {"resEnable", 1}, {"preset", 2},
        {"zoomScales", QVariantList{100, 125, 150, 175, 200}}, {"mirrorMode", true},
        {"displayBusy", false}, {"displayRepairing", false}, {"displayInstalling", false},
        {"usbStage", 0}, {"usbFault", 0}, {"usbRemediable", false}, {"usbMessage", QString()},
        {"usbInstalling", false}, {"usbNoticeShow", false}, {"usbNoticeFailed", false},
        {"debugBypassClient", false}, {"debugGuideOnly", false}, {"setupPhase", 0},
        {"setupActive", false}, {"setupPreview", false}, {"setupNeedsNetwork", true},
        {"setupNeedsDirect", true}, {"appName", QStringLiteral("Brevane Link")},
        {"hasPortConflict", false}, {"conflictPort", 0}, {"conflictPid", 0},
        {"portConflictShow", false}, {"rememberIconPos", false},
        {"launchAtLoginSupported", true}, {"guideShow", false},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        // A name that is no property gives an invalid QVariant, which the type check catches.
        const QVariant read = tray->property(v.name);
        // The type needs its own check because QVariant equality converts between number types, so
        // an int could equal a value of another numeric type.
        EXPECT_EQ(read.metaType(), v.value.metaType());
        EXPECT_EQ(read, v.value);
    }
    // These three have no property in kProperties and are read through their C++ getters.
    EXPECT_FALSE(tray->awaitingOrientation());
    EXPECT_FALSE(tray->deferredSetup());
    EXPECT_FALSE(tray->usbInstallSucceeded());
    // Coming after the reads above, this also fails if one of those getters reaches a native
    // helper.
    EXPECT_TRUE(nativeCalls().empty());
}

// The driver folder has to be complete before build(), because the packaged answer is taken during
// construction and kept.
TEST_F(TrayConstructed, ProbesTheDriverOnceWhenBuilt)
{
    QTemporaryDir programFolder;
    const std::u16string program = programFolder.filePath(QStringLiteral("Vonari.exe")).toStdU16String();
    // Only the path is set; no Vonari.exe is created. The package is found in the driver folder
    // beside that path.
    sim::setProgramPath(program);
    // QFile does not create missing folders, so opening the package would fail without this.
    QDir(programFolder.path()).mkpath(QStringLiteral("driver"));
    const QString package = programFolder.filePath(QStringLiteral("driver/VonariIdd.inf"));
    QFile inf(package);
    ASSERT_TRUE(inf.open(QIODevice::WriteOnly));
    inf.write("[Version]\r\nDriverVer = 08/01/2026,1.4.0.2\r\n");
    // Closing writes out the buffered text, so the probe finds the whole file.
    inf.close();

    build();
    EXPECT_TRUE(tray->displayPackaged());
    EXPECT_FALSE(tray->displayStale()) << "no driver is installed";
    // Compared with a direct call of the probe and not with a fixed number, so the test holds
    // whatever the simulated system answers.
    EXPECT_EQ(tray->displaySupport(), virtualDisplaySupport());

    // With the file gone, the direct probe must say no. Only then does the property still being
    // true prove that the controller kept its first answer, as a CONSTANT property must.
    ASSERT_TRUE(QFile::remove(package));
    ASSERT_FALSE(displayDriverIsPackaged());
    EXPECT_TRUE(tray->property("displayPackaged").toBool()) << "read once, at construction";
}

} // namespace
} // namespace Vonari
