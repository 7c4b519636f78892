/*
 * Turns a table of fixed scenarios into the server lines and notices that put the tray's windows
 * into each state. The command line decides whether the stage runs and where its pictures go; the
 * picker and the picture run then walk the same table by index and hand that index to apply. The
 * line builders hold the text formats, small wrappers fill in sample values, and build joins both
 * with hooks for the notices. Before apply feeds a scenario, it clears the client, the USB state
 * and the notices left by the one before.
 */
#include "diagnostics/TrayStage.h"

#include <QRegularExpression>

#include <utility>

namespace Vonari::TrayStage {

namespace {

// The equals sign belongs to the prefix, so what follows it is the folder as given, and a bare
// "--stage-shoot" turns nothing on.
const QString kShootPrefix = QStringLiteral("--stage-shoot=");
// The same port that startedLine writes out in its text; change both together.
constexpr int kConflictPort = 5900;
constexpr int kWidth = 1584;
constexpr int kHeight = 1184;
constexpr int kScale = 150;
// The server's USB states and fault kinds.
constexpr int kUsbOff = 0;
constexpr int kUsbSearching = 2;
constexpr int kUsbReady = 7;
constexpr int kUsbStreaming = 8;
// Staged together with a fault kind other than kFaultNone; the other states here are sent with
// kFaultNone.
constexpr int kUsbFault = 9;
constexpr int kFaultNone = 0;
constexpr int kFaultDriverMissing = 2;
constexpr int kFaultAccessDenied = 3;
constexpr int kFaultSwitchRefused = 6;
constexpr int kFaultTransfer = 7;
// The tablet's USB ids: the vendor's, the tablet's own product before it switches to accessory
// mode, and the product it shows in accessory mode.
constexpr int kVendor = 6353;
// Used where the switch is refused, as that tablet never leaves its own mode; the other scenarios
// that name a tablet send the accessory product.
constexpr int kTabletProduct = 20193;
constexpr int kAccessoryProduct = 11521;
const QString kSerial = QStringLiteral("SAMPLE001");
// The fault texts the staged USB lines carry.
constexpr char kNoFaultMessage[] = "No fault.";
constexpr char kDriverMessage[] =
    "Your KV-4 needs the Brevane Link USB driver before it can connect over the cable.";
constexpr char kBusyMessage[] = "Another program is using the KV-4's USB connection.";
constexpr char kRefusedMessage[] = "The KV-4 did not accept the USB connection.";
constexpr char kDroppedMessage[] = "The USB connection dropped.";
// Longer than any real fault says, to stress wrapping and clipping.
constexpr char kOverlongMessage[] =
    "Your KV-4 needs the Brevane Link USB driver before it can connect over the cable, and "
    "Windows will ask you to confirm the installation because drivers affect every account on "
    "this computer.";

QString started()
{
    return startedLine(QStringLiteral("192.168.1.24"));
}

// The size and scale go out even when the display is off. A support value of 0 is the ordinary
// case; the table sends 1 for the missing driver and 2 for the ARM PC.
QString display(bool enabled, int support)
{
    return displayStateLine(enabled, kWidth, kHeight, support, kScale);
}

QString usb(int state, int fault, bool missing, int vid, int pid, const QString& serial,
            const char* message)
{
    return usbStateLine(state, fault, missing, QString::fromUtf8(message), vid, pid, serial);
}

// Filled by position in the table, so swapping two of the flags still compiles and stages another
// case. The texts are bare pointers that the hook keeps until the process ends: pass string
// literals.
struct ConflictFacts
{
    const char* processName;
    const char* user;
    bool isVonari;
    bool sameUser;
    bool killFailed;
    bool killSuccess;
};

std::function<void(Target&)> portConflict(const ConflictFacts& facts)
{
    // Captures a copy of the facts, because the hook runs long after build has returned.
    return [facts](Target& target) {
        target.stagePortConflict(QString::fromUtf8(facts.processName),
                                 QString::fromUtf8(facts.user), facts.isVonari, facts.sameUser,
                                 facts.killFailed, kConflictPort, facts.killSuccess);
        // Not held: the menu stays closed in these scenarios, so a held notice would wait for an
        // opening that does not come.
        target.presentPortConflict(false);
    };
}

std::function<void(Target&)> usbNotice(bool failed)
{
    return [failed](Target& target) { target.stageUsbNotice(failed); };
}

// The empty hook and the false flag mean that the lines alone make the state and that the caller
// opens the menu to show it.
Scenario menu(const char* title, const char* note, QStringList lines)
{
    return {QString::fromUtf8(title), QString::fromUtf8(note), std::move(lines), {}, false};
}

// The true flag keeps the picker and the picture run from opening the menu; the hook has to bring
// up the window.
Scenario window(const char* title, const char* note, QStringList lines,
                std::function<void(Target&)> hook)
{
    return {QString::fromUtf8(title), QString::fromUtf8(note), std::move(lines), std::move(hook),
            true};
}

} // namespace

// Unknown arguments are passed over. The last shoot folder wins, and a plain "--stage" before or
// after it does not clear it. With "--stage-shoot=" and no folder the stage is on but shootDir
// stays empty, which selects the picker.
Plan parseOptions(const QStringList& arguments)
{
    Plan plan;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--stage")) {
            plan.on = true;
        } else if (argument.startsWith(kShootPrefix)) {
            plan.on = true;
            plan.shootDir = argument.mid(kShootPrefix.size());
        }
    }
    return plan;
}

QString help()
{
    return QStringLiteral(
        "  --stage              the tray menu in every state, with no engine\n"
        "  --stage-shoot=DIR    walk them all and save a picture of each\n");
}

QString startedLine(const QString& address)
{
    // The fields of this line are parted by tabs, unlike the display and USB lines, which use
    // spaces.
    return QStringLiteral("STARTED\t%1\t5900\tthis-pc\t1\twindows").arg(address);
}

// An enabled display of 1584 by 1184 with support 0 and scale 150 gives "DISPLAY_STATE 1 1584 1184
// 0 1 0 0 150"; the 0 1 0 in the middle is fixed.
QString displayStateLine(bool enabled, int width, int height, int support, int scale)
{
    return QStringLiteral("DISPLAY_STATE %1 %2 %3 0 1 0 %4 %5")
        .arg(enabled ? 1 : 0)
        .arg(width)
        .arg(height)
        .arg(support)
        .arg(scale);
}

// The line's order differs from the parameters': the message comes last, after the serial. The
// searching state with no fault, no ids, no serial and the text "No fault." gives "USB_STATE 2 0 0
// 0 0 - Tm8gZmF1bHQu".
QString usbStateLine(int state, int fault, bool driverMissing, const QString& message, int vid,
                     int pid, const QString& serial)
{
    return QStringLiteral("USB_STATE %1 %2 %3 %4 %5 %6 %7")
        .arg(state)
        .arg(fault)
        .arg(driverMissing ? 1 : 0)
        .arg(vid)
        .arg(pid)
        .arg(base64OrDash(serial), base64OrDash(message));
}

// Keeps a text with spaces in one field of a line parted by spaces. An empty text would leave its
// field out, so it becomes "-", a character standard Base64 never produces and which therefore
// can't be mistaken for a text.
QString base64OrDash(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString slug(const QString& title)
{
    // Matched after lowering, so capitals survive as small letters. "Driver staged, not bound"
    // becomes "driver-staged-not-bound", the comma and space giving a single "-". Titles that
    // differ only in case or punctuation would share a picture name.
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    return title.toLower().replace(others, QStringLiteral("-"));
}

QList<Scenario> build()
{
    // An empty serial, sent as "-".
    const QString none;
    const QString connected = QStringLiteral("CLIENT_CONNECTED 1");
    // A row's position is the index that the picker and apply use. A scenario without a USB line
    // relies on the reset in apply. Each one that has lines starts with its own started and
    // display lines, since that reset does not cover them.
    return {
        menu("Idle", "Running, nothing connected. The baseline.",
             {started(), display(false, 0),
              usb(kUsbSearching, kFaultNone, false, 0, 0, none, kNoFaultMessage)}),
        menu("One client", "The ordinary case: slider, modes and zoom all present.",
             {started(), display(true, 0),
              usb(kUsbReady, kFaultNone, false, 0, 0, none, kNoFaultMessage), connected,
              QStringLiteral("CLIENT_BACKLIGHT 62")}),
        menu("Client with warmth", "A KV-4 reporting a warmth control as well as backlight.",
             {started(), display(true, 0), connected, QStringLiteral("CLIENT_BACKLIGHT 80"),
              QStringLiteral("CLIENT_WARMTH 45")}),
        menu("Client in portrait", "Orientation changes the zoom row's wording.",
             {started(), display(true, 0), connected, QStringLiteral("CLIENT_BACKLIGHT 50"),
              QStringLiteral("CLIENT_ORIENTATION 1")}),
        menu("Two clients", "Plural wording, and the warning on the Advanced page.",
             {started(), display(true, 0), QStringLiteral("CLIENT_CONNECTED 2"),
              QStringLiteral("CLIENT_BACKLIGHT 50")}),
        menu("No display driver", "Resolution block replaced by the route to Settings.",
             {started(), display(false, 1), connected}),
        menu("ARM PC", "Same row, different reason - the one read at runtime.",
             {started(), display(false, 2), connected}),
        menu("USB driver missing", "The remediable fault: warning plus a working button.",
             {started(), display(false, 0),
              usb(kUsbFault, kFaultDriverMissing, true, kVendor, kAccessoryProduct, kSerial,
                  kDriverMessage)}),
        menu("USB access denied", "A fault with no in-app remedy: warning, no button.",
             {started(), display(false, 0),
              usb(kUsbFault, kFaultAccessDenied, false, kVendor, kAccessoryProduct, none,
                  kBusyMessage)}),
        menu("USB switch refused", "The tablet would not enter accessory mode.",
             {started(), display(false, 0),
              usb(kUsbFault, kFaultSwitchRefused, false, kVendor, kTabletProduct, none,
                  kRefusedMessage)}),
        menu("USB dropped mid-stream", "A fault arriving while a session is up.",
             {started(), display(true, 0), connected, QStringLiteral("CLIENT_BACKLIGHT 50"),
              usb(kUsbFault, kFaultTransfer, false, kVendor, kAccessoryProduct, none,
                  kDroppedMessage)}),
        menu("USB streaming", "Cable up and carrying a session. No warning at all.",
             {started(), display(true, 0),
              usb(kUsbStreaming, kFaultNone, false, kVendor, kAccessoryProduct, kSerial,
                  kNoFaultMessage),
              connected, QStringLiteral("CLIENT_BACKLIGHT 70")}),
        window("Port taken by an app", "A stranger owns the port. Force-quit warns about it.", {},
               portConflict({"Other Display App", "you", false, true, false, false})),
        window("Port taken by another user", "Same, but the process belongs to somebody else.",
               {}, portConflict({"Other Display App", "guest", false, false, false, false})),
        window("Two copies of the app", "Ours, same user. Continuing closes the other.", {},
               portConflict({"Brevane Link", "you", true, true, false, false})),
        window("App open in another account", "Ours, different user. Continuing moves the server.",
               {}, portConflict({"Brevane Link", "guest", true, false, false, false})),
        window("Force quit failed", "The one dead end: it says what to do by hand.", {},
               portConflict({"Other Display App", "you", false, true, true, false})),
        window("Force quit worked", "The shortest stage - and the one that sets the height.", {},
               portConflict({"Other Display App", "you", false, true, false, true})),
        window("Driver staged, not bound", "The install worked but the tablet has to come back.",
               {started(), display(false, 0),
                usb(kUsbFault, kFaultDriverMissing, true, kVendor, kAccessoryProduct, none,
                    kDriverMessage)},
               usbNotice(false)),
        window("Driver install failed", "The dead end: it hands over the command.",
               {started(), display(false, 0),
                usb(kUsbFault, kFaultDriverMissing, true, kVendor, kAccessoryProduct, none,
                    kDriverMessage)},
               usbNotice(true)),
        menu("No beacon", "Discovery unavailable, so the address must be typed.",
             {started(), display(false, 0), QStringLiteral("BEACON_SUPPORTED 0")}),
        menu("Overlong fault text", "Wrap and clipping stress - no real fault says this.",
             {started(), display(false, 0),
              usb(kUsbFault, kFaultDriverMissing, true, kVendor, kAccessoryProduct, kSerial,
                  kOverlongMessage)}),
    };
}

const QList<Scenario>& scenarios()
{
    // Later calls return this same list, so the picture run can hold a reference to a scenario
    // while it stages it.
    static const QList<Scenario> list = build();
    return list;
}

void apply(Target& target, int index)
{
    // Checked before the reset, so a bad index leaves the state on show untouched.
    const QList<Scenario>& list = scenarios();
    if (index < 0 || index >= list.size())
        return;
    // The reset has to come before the scenario's lines: after them it would wipe the client and
    // the fault they had just set up.
    target.feedLine(QStringLiteral("CLIENT_DISCONNECTED 0"));
    target.feedLine(usb(kUsbOff, kFaultNone, false, 0, 0, QString(), kNoFaultMessage));
    target.clearPortConflict();
    target.dismissUsbNotice();
    const Scenario& scenario = list.at(index);
    for (const QString& line : scenario.lines)
        target.feedLine(line);
    // Runs last so that a notice opens over the state the lines describe. Calling an empty
    // std::function would throw, hence the test.
    if (scenario.hook)
        scenario.hook(target);
}

} // namespace Vonari::TrayStage
