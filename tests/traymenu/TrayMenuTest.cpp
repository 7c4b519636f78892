/*
 * Loads the menu's QML from the program's resources and checks it from outside, by reading
 * properties, grabbing pixels, clicking and looking at what the backend recorded. MenuPage ties
 * this together: it publishes a backend before the menu loads, and fresh swaps in a new one that a
 * case has already filled in, while the loaded menu stays. Parts are looked up by walking the
 * object tree, and a part that isn't found counts as not shown. Two tables, menuCases and the
 * actions of the last call test, pair a state with what must come of it.
 */
#include "RecordingBackend.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/ScreenPixels.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The tray menu window drawn from the component library in both design languages, over a
// controller of the test's own: what it shows in each state, the height it asks for and the
// calls its controls make.

namespace Vonari {
namespace TrayMenuTest {

// Gives an empty array when the resource can't be opened, which the picture test checks for before
// it searches the text.
QByteArray menuSource()
{
    QFile file(QStringLiteral(":/qml/Tray.qml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every object under the window, items and the plain objects they hold (a choice's options).
void collect(QObject* object, QSet<QObject*>& seen, QList<QObject*>& out)
{
    // An item is often both a QObject child and a visual child, so without the set it would be
    // listed twice. The set also ends any loop in the walk.
    if (object == nullptr || seen.contains(object))
        return;
    seen.insert(object);
    out << object;
    for (QObject* child : object->children())
        collect(child, seen, out);
    // Visual parenting is separate from QObject ownership: an item drawn inside this one may be
    // owned by another object, so childItems must be walked as well.
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            collect(child, seen, out);
    }
}

// Starts from the content item, the root of the visual tree, and then takes the window's own
// children, which can include objects that are never drawn. The shared set keeps the two walks
// from listing anything twice.
QList<QObject*> everything(QQuickWindow* window)
{
    QSet<QObject*> seen;
    QList<QObject*> out;
    collect(window->contentItem(), seen, out);
    for (QObject* child : window->children())
        collect(child, seen, out);
    return out;
}

// The object a script reaches by that id, or by that object name for the blocks without one.
QObject* find(QQuickWindow* window, const QString& name)
{
    // A property that an object lacks reads as an invalid QVariant, whose text is empty, so
    // objects without an a11yId fall through to their object name. The first match in walk order
    // is returned, and each call walks the tree anew.
    for (QObject* object : everything(window)) {
        if (object->property("a11yId").toString() == name || object->objectName() == name)
            return object;
    }
    return nullptr;
}

// Shown: an item drawn with all its parents, or an option shown in a choice that is.
bool shown(QObject* object)
{
    // A part the menu hasn't created counts as not shown, which lets the cases name tiles that
    // exist in some states alone.
    if (object == nullptr)
        return false;
    // isVisible already takes the parents into account, so an item inside a hidden block answers
    // false.
    if (auto* item = qobject_cast<QQuickItem*>(object))
        return item->isVisible();
    // An option isn't an item and has no visibility of its own, so its flag and the choice that
    // holds it decide together: with shown true in a hidden choice the answer is false.
    auto* holder = qobject_cast<QQuickItem*>(object->parent());
    return object->property("shown").toBool() && holder != nullptr && holder->isVisible();
}

// What the cases look for: each of them is either shown or not in every case.
const QStringList kAllParts = {
    "title", "statusDot", "tray.power", "tray.brightness", "tray.warmth", "stateHeader",
    "connectCard", "tray.mode.mirror", "tray.mode.separate", "tray.res.default", "tray.res.kv4",
    "tray.zoom.0", "tray.zoom.1", "tray.zoom.2", "tray.zoom.3", "tray.zoom.4",
    "tray.display.install", "tray.display.update", "tray.display.repair",
    "tray.display.settings", "usbRow", "tray.settings", "tray.exit"};

const QStringList kFrame = {"title", "tray.settings", "tray.exit"};

// One property of one part, compared as text: a bool is written "true" or "false", and the port
// 5901 is "5901".
struct Expected
{
    const char* part;
    const char* property;
    QString value;
};

struct MenuCase
{
    const char* name;
    // Runs on a backend with its default fields before the menu sees it, so a case sets just what
    // differs from them.
    std::function<void(RecordingBackend&)> set;
    // Each name must be in kAllParts too, since the test loops over that list and would pass over
    // a name missing from it. What is in kAllParts but not here must be hidden.
    QStringList parts; // besides the title and the footer's buttons
    std::vector<Expected> values;
};

// State 3 alone reads as Ready. It takes a client as well for the menu to read Connected and swap
// the address card for the display controls.
void connectedTo(RecordingBackend& b)
{
    b.state = 3;
    b.clients = 1;
}

const QString kNoDriverSentence = QStringLiteral(
    "Changing resolution within the app needs the Brevane Link display driver, which isn't "
    "installed.");
// The zoom tiles are absent because resEnable is 0 by default; mirroring cases that set it to 1
// add them.
const QStringList kConnectedMirror = {"tray.brightness", "tray.mode.mirror", "tray.mode.separate",
                                      "tray.res.default", "tray.res.kv4"};
// Names count from 0, so a fifth percentage adds tray.zoom.4, and portrait without percentages
// leaves just the first two.
const QStringList kFourTiles = {"tray.zoom.0", "tray.zoom.1", "tray.zoom.2", "tray.zoom.3"};

// The menu by server and client state, with the driver, USB and display cases on top.
std::vector<MenuCase> menuCases(bool winui)
{
    const QString settingsApp = winui ? QStringLiteral("Windows Settings")
                                      : QStringLiteral("System Settings");
    // Each set function starts from the backend's defaults: state 0, no clients, mirroring, preset
    // 1 and display support 0. Cases that leave the state at 0 therefore expect the power switch
    // and the state header.
    return {
        {"Stopped", [](RecordingBackend& b) { b.state = 0; }, {"tray.power", "stateHeader"},
         {{"title", "content", "Brevane Link"},
          {"stateHeader", "content", "Screen Sharing: Disabled"},
          {"tray.power", "on", "false"}}},
        {"Starting", [](RecordingBackend& b) { b.state = 1; }, {"tray.power", "stateHeader"},
         {{"stateHeader", "content", "Screen Sharing: Disabled"}, {"tray.power", "on", "true"}}},
        {"WaitingPermission", [](RecordingBackend& b) { b.state = 2; },
         {"tray.power", "stateHeader"},
         {{"title", "content", "Brevane Link"},
          {"stateHeader", "content", "Screen Capture Permissions Required"},
          {"tray.power", "on", "false"}}},
        {"UnknownState", [](RecordingBackend& b) { b.state = 7; }, {"tray.power", "stateHeader"},
         {{"stateHeader", "content", "Error"}}},
        {"Ready",
         [](RecordingBackend& b) {
             b.state = 3;
             b.realIP = QStringLiteral("192.168.1.20");
         },
         {"statusDot", "tray.power", "connectCard"},
         {{"title", "content", "Brevane Link"},
          {"statusText", "content", "Ready"},
          {"tray.power", "on", "true"},
          {"connectCard", "address", "192.168.1.20"},
          {"connectCard", "port", "5901"}}},
        {"ConnectedMirror", connectedTo, QStringList{"statusDot"} + kConnectedMirror,
         {{"title", "content", "Brevane KV-4"},
          {"statusText", "content", "Connected"},
          {"tray.mode.mirror", "text", winui ? "Mirror this PC" : "Mirror This Mac"},
          {"tray.mode.mirror", "src", "qrc:/ic_mirror.png"},
          {"tray.mode.mirror", "checked", "true"},
          {"tray.mode.separate", "src", "qrc:/ic_extend.png"},
          {"tray.mode.separate", "checked", "false"},
          {"tray.res.default", "src", "qrc:/ic_screen.png"},
          {"tray.res.default", "checked", "true"},
          {"tray.res.kv4", "text", "Best for KV-4"},
          {"tray.res.kv4", "src", "qrc:/ic_kv4.png"},
          {"zoom", "sub", "To adjust text size, select Best for KV-4."}}},
        {"ConnectedWithWarmth",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.hasWarmth = 1;
             b.warmth = 30;
             b.backlight = 70;
         },
         QStringList{"statusDot", "tray.warmth"} + kConnectedMirror,
         {{"tray.warmth", "level", "30"},
          {"tray.warmth", "warmLeft", "true"},
          {"tray.brightness", "level", "70"}}},
        {"CompatibilityConnected",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.compatibilityMode = true;
         },
         QStringList{"statusDot"} + kConnectedMirror,
         {{"title", "content", "Vonari Server"}}},
        {"CompatibilityStopped", [](RecordingBackend& b) { b.compatibilityMode = true; },
         {"tray.power", "stateHeader"}, {{"title", "content", "Vonari Server"}}},
        {"MacBookPeer",
         [](RecordingBackend& b) {
             // The picture follows beaconKind: a MacBook here, an iMac in the next case, and the
             // plain screen of ConnectedMirror while the kind is empty.
             connectedTo(b);
             b.beaconKind = QStringLiteral("MacBookPro18,1");
         },
         QStringList{"statusDot"} + kConnectedMirror,
         {{"tray.res.default", "src", "qrc:/ic_macbook.png"}}},
        {"IMacPeer",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.beaconKind = QStringLiteral("iMac21,1");
         },
         QStringList{"statusDot"} + kConnectedMirror,
         {{"tray.res.default", "src", "qrc:/ic_macaio.png"}}},
        {"ExtendBestForKv4",
         [](RecordingBackend& b) {
             // As a separate display the menu drops the choice of resolution, so both tray.res
             // parts must be hidden while the zoom tiles show.
             connectedTo(b);
             b.mirrorMode = false;
             b.resEnable = 1;
         },
         QStringList{"statusDot", "tray.brightness", "tray.mode.mirror", "tray.mode.separate"}
             + kFourTiles,
         {{"tray.mode.separate", "checked", "true"}, {"zoom", "sub", ""}}},
        {"PortraitBestForKv4",
         [](RecordingBackend& b) {
             // Portrait offers two tiles, the first named in words. With preset 0 that first one
             // is checked; the default of 1 would check the second.
             connectedTo(b);
             b.portrait = 1;
             b.resEnable = 1;
             b.preset = 0;
         },
         QStringList{"statusDot", "tray.zoom.0", "tray.zoom.1"} + kConnectedMirror,
         {{"tray.res.kv4", "src", "qrc:/ic_kv4_portrait.png"},
          {"tray.res.kv4", "checked", "true"},
          {"tray.zoom.0", "content", winui ? "More space" : "More Space"},
          {"tray.zoom.1", "bold", "true"},
          {"tray.zoom.0", "checked", "true"},
          {"tray.zoom.1", "checked", "false"}}},
        {"FivePercentages",
         [](RecordingBackend& b) {
             // Tile i shows zoomScales[i], so level 4 is 200%, and the default preset 1 checks
             // 125%. Pictures stop at level 3, which is why levels 3 and 4 share ic_zoom3.
             connectedTo(b);
             b.resEnable = 1;
             b.zoomScales = {100, 125, 150, 175, 200};
         },
         QStringList{"statusDot", "tray.zoom.4"} + kConnectedMirror + kFourTiles,
         {{"tray.zoom.0", "content", "100%"},
          {"tray.zoom.4", "content", "200%"},
          {"tray.zoom.1", "bold", "false"},
          {"tray.zoom.3", "src", "qrc:/ic_zoom3.png"},
          {"tray.zoom.4", "src", "qrc:/ic_zoom3.png"},
          {"tray.zoom.1", "checked", "true"}}},
        {"DriverMissingShipped",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.displaySupport = 1;
         },
         {"statusDot", "tray.brightness", "tray.display.install"},
         {{"tray.display.install", "title", "Install the Brevane Link display driver"},
          {"tray.display.install", "desc",
           "Resolution and text size can't be changed without it, and your KV-4 gets a copy "
           "of this screen rather than a screen of its own. Installing it needs your "
           "permission."},
          {"tray.display.install", "clickable", "true"}}},
        {"DriverInstalling",
         [](RecordingBackend& b) {
             b.displaySupport = 1;
             b.displayInstalling = true;
         },
         {"tray.power", "stateHeader", "tray.display.install"},
         {{"tray.display.install", "title", "Installing the display driver…"},
          {"tray.display.install", "clickable", "false"}}},
        {"DriverMissingNotShipped",
         [](RecordingBackend& b) {
             // With no packaged driver there is nothing to install, so the same support value as
             // DriverMissingShipped leads to the system's settings instead.
             connectedTo(b);
             b.displaySupport = 1;
             b.displayPackaged = false;
         },
         {"statusDot", "tray.brightness", "tray.display.settings"},
         {{"tray.display.settings", "title",
           "Adjust display resolution and text size in " + settingsApp},
          {"tray.display.settings", "desc", kNoDriverSentence}}},
        {"DriverOldAndStopped",
         [](RecordingBackend& b) {
             // Support 4 alone would offer a restart. A stale driver comes first: the update row
             // shows and the repair row must not.
             connectedTo(b);
             b.displaySupport = 4;
             b.displayStale = true;
         },
         {"statusDot", "tray.brightness", "tray.display.update"},
         {{"tray.display.update", "title", "Update the Brevane Link display driver"},
          {"tray.display.update", "desc",
           "This app came with a newer display driver than the one installed. Updating it "
           "needs your permission."}}},
        {"DriverOldRunning",
         [](RecordingBackend& b) {
             // Support stays at 0, yet a stale driver still brings up the update row, here beside
             // the address card. displayInstalling turns its title from an offer into progress.
             b.state = 3;
             b.displayStale = true;
             b.displayInstalling = true;
         },
         {"statusDot", "tray.power", "connectCard", "tray.display.update"},
         {{"tray.display.update", "title", "Updating the display driver…"},
          {"tray.display.update", "clickable", "false"}}},
        {"DriverStopped",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.displaySupport = 4;
         },
         {"statusDot", "tray.brightness", "tray.display.repair"},
         {{"tray.display.repair", "title", "Restart the Brevane Link display driver"},
          {"tray.display.repair", "desc",
           "The display driver is installed but isn't running, so resolution and text size "
           "can't be changed. Restarting it needs your permission."},
          {"tray.display.repair", "glyph", "warning"}}},
        {"DriverRestarting",
         [](RecordingBackend& b) {
             // Progress of a restart comes from displayRepairing, a flag apart from the
             // displayInstalling that install and update share.
             b.displaySupport = 4;
             b.displayRepairing = true;
         },
         {"tray.power", "stateHeader", "tray.display.repair"},
         {{"tray.display.repair", "title", "Restarting the display driver…"},
          {"tray.display.repair", "clickable", "false"}}},
        {"ArmProcessor",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.displaySupport = 2;
         },
         {"statusDot", "tray.brightness", "tray.display.settings"},
         {{"tray.display.settings", "desc",
           "Changing resolution within the app isn't available on your PC with ARM-based "
           "processor."}}},
        {"WindowsTooOld",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.displaySupport = 5;
         },
         {"statusDot", "tray.brightness", "tray.display.settings"},
         {{"tray.display.settings", "desc",
           "Changing resolution within the app isn't available on this version of Windows."}}},
        {"UsbFaultWithRemedy",
         [](RecordingBackend& b) {
             b.usbFault = 3;
             b.usbRemediable = true;
             b.usbMessage = QStringLiteral("The tablet needs a driver.");
         },
         {"tray.power", "stateHeader", "usbRow"},
         {{"usbRow", "title", "Install the USB driver"},
          {"usbRow", "desc", "The tablet needs a driver."},
          {"usbRow", "clickable", "true"}}},
        {"UsbFaultWithoutRemedy",
         [](RecordingBackend& b) {
             b.usbFault = 3;
             b.usbMessage = QStringLiteral("No accessory mode.");
         },
         {"tray.power", "stateHeader", "usbRow"},
         {{"usbRow", "title", "USB connection isn't available"}, {"usbRow", "clickable", "false"}}},
        {"UsbDriverInstalling",
         [](RecordingBackend& b) {
             // An install under way outranks the remedy: usbRemediable is true, and the row still
             // isn't clickable.
             b.usbFault = 3;
             b.usbRemediable = true;
             b.usbInstalling = true;
         },
         {"tray.power", "stateHeader", "usbRow"},
         {{"usbRow", "title", "Installing the USB driver…"}, {"usbRow", "clickable", "false"}}},
    };
}

// A menu over a controller the test sets: each case gets a fresh one, published in place of
// the last, which the menu then reads afresh.
class MenuPage
{
public:
    explicit MenuPage(const char* language) : page(QString::fromLatin1(language), false, true)
    {
        // Both names are published before load, because the menu calls the backend while it loads:
        // the height test finds styleMenu on this first backend's list.
        page.publish(QStringLiteral("backend"), backend.get());
        page.publish(QStringLiteral("debugStore"), backend.get());
    }

    QString load() { return page.load(menuSource()); }

    // The menu stays loaded from case to case and just its backend changes. The reference returned
    // is good until the next call of fresh, which frees that backend.
    RecordingBackend& fresh(const std::function<void(RecordingBackend&)>& set)
    {
        auto next = std::make_unique<RecordingBackend>();
        // The menu calls styleMenu when it loads and not again for a new backend, so the window is
        // handed over here. Without it sizeMenu would record sizes and leave the window as it was.
        next->styled = page.window();
        set(*next);
        // Published after set has run, so the menu reads the finished state at once and the test
        // needs no call to publish().
        page.publish(QStringLiteral("backend"), next.get());
        page.publish(QStringLiteral("debugStore"), next.get());
        // The old backend is freed only now, when both names already point at the new one. Sooner,
        // the menu's bindings would be left with a destroyed object.
        backend = std::move(next);
        page.grab();
        return *backend;
    }

    QObject* part(const QString& name) const { return find(page.window(), name); }

    // An option is data: the choice draws the row that shows its text and takes the click.
    QQuickItem* rowShowing(const QString& text) const
    {
        for (QObject* object : everything(page.window())) {
            auto* item = qobject_cast<QQuickItem*>(object);
            // A checked property tells a row of a choice from a plain label with the same content.
            if (item != nullptr && item->isVisible() && item->property("checked").isValid()
                && item->property("content").toString() == text)
                return item;
        }
        return nullptr;
    }

    // Takes a part's name or, for an option, the text of its row. The event goes to the window at
    // the item's centre rather than to the item itself, so whatever lies on top there gets it, as
    // with a real pointer.
    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        auto* item = qobject_cast<QQuickItem*>(part(name));
        // An option such as tray.mode.mirror is found by name but isn't an item, so the cast gives
        // null. To click one, pass its text instead.
        if (item == nullptr)
            item = rowShowing(name);
        // A fatal assertion returns from click alone; the test that called it goes on.
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPoint middle =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(page.window(), button, {}, middle);
        page.grab();
    }

    ComponentWindow page;
    std::unique_ptr<RecordingBackend> backend = std::make_unique<RecordingBackend>();
};

class TrayMenuStates : public testing::TestWithParam<const char*> {};

TEST_P(TrayMenuStates, ShowTheBlocksRowsTextsAndPicturesOfEachState)
{
    runInFreshProcessOn("xcb", [] {
        // Compared as a QByteArray because == on two char pointers would compare addresses.
        // GetParam is a static member in googletest, so the lambda needs no capture to call it.
        const bool winui = QByteArray(GetParam()) == "winui";
        MenuPage menu(GetParam());
        ASSERT_EQ(menu.load(), QString());
        // One loaded menu goes through the whole table, so a case also checks that what the case
        // before it showed is gone again.
        for (const MenuCase& entry : menuCases(winui)) {
            SCOPED_TRACE(entry.name);
            menu.fresh(entry.set);
            const QStringList wanted = kFrame + entry.parts;
            // Both directions count: a missing part fails, and so does one that shows without
            // being listed.
            for (const QString& part : kAllParts)
                EXPECT_EQ(shown(menu.part(part)), wanted.contains(part)) << part.toStdString();
            for (const Expected& value : entry.values) {
                QObject* object = menu.part(QString::fromLatin1(value.part));
                ASSERT_NE(object, nullptr) << value.part;
                EXPECT_EQ(object->property(value.property).toString(), value.value)
                    << value.part << "." << value.property;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, TrayMenuStates, testing::Values("mac", "winui"));

QColor skinColour(ComponentWindow& page, const char* role)
{
    return page.skin().color().value(QLatin1String(role)).value<QColor>();
}

// The dot says Ready in the idle colour and Connected in the ready one.
TEST(TrayMenuLook, TheStatusDotTakesTheSkinsColours)
{
    runInFreshProcessOn("xcb", [] {
        MenuPage menu("winui");
        ASSERT_EQ(menu.load(), QString());
        for (const bool connected : {false, true}) {
            SCOPED_TRACE(connected);
            menu.fresh([connected](RecordingBackend& b) {
                b.state = 3;
                b.clients = connected ? 1 : 0;
            });
            auto* dot = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("statusDot")));
            ASSERT_NE(dot, nullptr);
            EXPECT_EQ(dot->width(),
                      menu.page.skin().metric().value(QStringLiteral("statusDot")).toInt());
            const QPoint middle =
                dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2)).toPoint();
            const QImage grab = menu.page.grab();
            const QColor role = skinColour(menu.page, connected ? "ready" : "statusIdle");
            // The background is read one dot's width left of the centre: for a dot 8 wide that is
            // 8 pixels left, and so 4 beyond its edge. Laying the role over it gives the colour to
            // expect even if the role is translucent.
            const QColor expected = colourOver(role, grab.pixel(middle - QPoint(dot->width(), 0)));
            const QRgb seen = grab.pixel(middle);
            // A small distance is allowed, since blending rounds and the result need not be equal
            // to the last digit.
            EXPECT_LE(colourDistance(seen, expected), 12)
                << QColor(seen).name().toStdString() << " for " << expected.name().toStdString();
        }
    });
}

// The status group is drawn the skin's whole-pixel lift above its place in the title strip.
TEST(TrayMenuLook, TheStatusGroupIsLiftedByTheSkinsLift)
{
    runInFreshProcessOn("xcb", [] {
        for (const char* language : {"mac", "winui"}) {
            SCOPED_TRACE(language);
            MenuPage menu(language);
            ASSERT_EQ(menu.load(), QString());
            menu.fresh([](RecordingBackend& b) { b.state = 3; });
            auto* status = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("status")));
            ASSERT_NE(status, nullptr);
            const double lift =
                menu.page.skin().metric().value(QStringLiteral("statusLift")).toDouble();
            // Drawn that far above where the row lays it out, so the lift never shares the
            // row's centring and rounding.
            const double laidOut = status->parentItem()->mapToScene(QPointF(0, status->y())).y();
            // laidOut takes y through the parent, while the second term takes the group's own
            // origin with any transform on it. A group laid out at 10 and drawn at 9 gives 1; a
            // lift made by changing y would move both and give 0.
            EXPECT_NEAR(laidOut - status->mapToScene(QPointF(0, 0)).y(), lift, 0.01);
        }
    });
}

// The height asked for is the content's, rounded up to the skin's grid, and asked again
// whenever what is shown changes.
class TrayMenuHeight : public testing::TestWithParam<const char*> {};

TEST_P(TrayMenuHeight, IsTheContentsRoundedUpToTheGridAndFollowsWhatIsShown)
{
    runInFreshProcessOn("xcb", [] {
        MenuPage menu(GetParam());
        ASSERT_EQ(menu.load(), QString());
        const int grid = menu.page.skin().metric().value(QStringLiteral("grid")).toInt();
        const int width = menu.page.skin().metric().value(QStringLiteral("popupWidth")).toInt();
        QQuickWindow* window = menu.page.window();
        QVariant rounded;
        // An untyped QML function takes and returns QVariant, so both arguments are declared as
        // that for invokeMethod to find it.
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "gridHeight", Q_RETURN_ARG(QVariant, rounded),
                                              Q_ARG(QVariant, 517)));
        // 517 / 4 is 129.25, which rounds up to 130 steps of 4, or 520. With a grid of 1 the
        // height stays 517.
        EXPECT_EQ(rounded.toInt(), grid == 4 ? 520 : 517) << "grid " << grid;

        // On completion, before any state was set.
        ASSERT_FALSE(menu.backend->sizes.isEmpty());
        // value(0) gives an empty string on an empty list, so a missing call fails here rather
        // than reading out of range.
        EXPECT_EQ(menu.backend->calls.value(0), QStringLiteral("styleMenu"));

        const auto column = [&] {
            return qobject_cast<QQuickItem*>(menu.part(QStringLiteral("content")));
        };
        ASSERT_NE(column(), nullptr);
        const auto expectedHeight = [&] {
            const double content = column()->implicitHeight();
            // For content 301.5 high, a grid of 4 gives 76 steps and so 304. A grid of 1 drops the
            // fraction, giving 301.
            return grid > 1 ? int(std::ceil(content / grid)) * grid : int(content);
        };
        RecordingBackend& faulty = menu.fresh([](RecordingBackend& b) {
            b.usbFault = 2;
            b.usbMessage = QStringLiteral("A fault with a long story that wraps onto more lines "
                                          "than one in the menu's width.");
        });
        // A new backend starts with no sizes, so a first entry shows that the menu asked again for
        // this state.
        ASSERT_TRUE(serveUntil([&] { return !faulty.sizes.isEmpty(); }));
        const QSize asked = faulty.sizes.last();
        EXPECT_EQ(asked, QSize(width, expectedHeight()));
        if (grid > 1) {
            EXPECT_EQ(asked.height() % grid, 0);
        }
        // sizeMenu resizes the window through styled, so this shows that the request took effect.
        EXPECT_EQ(window->height(), asked.height());

        // Less to show asks for less.
        faulty.usbFault = 0;
        // Assigned from C++, the field sends no signal by itself; without publish the row would
        // stay and the wait below would not be met.
        faulty.publish();
        // Waiting for a smaller height, rather than for a new entry, passes over a repeated
        // request at the old one. last() has an entry to read, as the first wait made sure.
        ASSERT_TRUE(serveUntil([&] { return faulty.sizes.last().height() < asked.height(); }));
        EXPECT_EQ(faulty.sizes.last(), QSize(width, expectedHeight()));
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, TrayMenuHeight, testing::Values("mac", "winui"));

// The controls' clicks become the controller's calls, and a tile already in force, or a row
// that cannot act, asks for nothing.
TEST(TrayMenuCalls, ControlsAskTheControllerAndTheChosenTileStaysQuiet)
{
    runInFreshProcessOn("xcb", [] {
        MenuPage menu("mac");
        ASSERT_EQ(menu.load(), QString());
        RecordingBackend& b = menu.fresh([](RecordingBackend& b) {
            connectedTo(b);
            b.resEnable = 1;
            b.preset = 1;
            b.zoomScales = {100, 125, 150, 175, 200};
        });

        // Five tiles share the row evenly.
        std::vector<double> widths;
        for (int level = 0; level < 5; ++level) {
            auto* tile = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("tray.zoom.%1").arg(level)));
            ASSERT_NE(tile, nullptr);
            widths.push_back(tile->width());
        }
        for (const double width : widths)
            EXPECT_NEAR(width, widths.front(), 1.0);

        // Preset 1 is already in force, so clicking its tile must leave it, while tile 3 below
        // writes 3 through the property.
        menu.click(QStringLiteral("tray.zoom.1"));
        EXPECT_EQ(b.preset, 1);
        menu.click(QStringLiteral("tray.zoom.3"));
        EXPECT_EQ(b.preset, 3);

        // While the display changes the row is dimmed and takes no clicks.
        b.displayBusy = true;
        b.publish();
        auto* ramp = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("zoomRamp")));
        ASSERT_NE(ramp, nullptr);
        EXPECT_TRUE(serveUntil([&] { return ramp->opacity() == 0.5; }));
        // Tile 0 would set preset to 0 if the row still took clicks, so a preset of 3 afterwards
        // shows that it didn't.
        menu.click(QStringLiteral("tray.zoom.0"));
        EXPECT_EQ(b.preset, 3);

        menu.click(QStringLiteral("tray.settings"));
        menu.click(QStringLiteral("tray.exit"));
        // The whole list is compared, which also shows that the tile clicks called no method: the
        // menu writes preset as a property.
        EXPECT_EQ(b.calls, (QStringList{"focusAdv", "quit"}));
    });
}

TEST(TrayMenuCalls, TheLogoOpensTheDebugWindowOrExportsItsEvents)
{
    runInFreshProcessOn("xcb", [] {
        MenuPage menu("winui");
        ASSERT_EQ(menu.load(), QString());
        auto* version = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("version")));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->property("content").toString(),
                  "v" + QCoreApplication::applicationVersion());
        EXPECT_EQ(version->opacity(), 0);

        // A new backend leaves the styleMenu call of the load behind, so the lists below hold just
        // the logo's calls.
        RecordingBackend& b = menu.fresh([](RecordingBackend&) {});
        menu.click(QStringLiteral("logo"), Qt::RightButton);
        EXPECT_EQ(b.calls, QStringList{"hideMenu"});
        EXPECT_TRUE(b.debugShow);
        // A left click also closes the open debug window, then exports.
        b.calls.clear();
        menu.click(QStringLiteral("logo"));
        EXPECT_EQ(b.calls, (QStringList{"hideMenu", "exportAllEvents"}));
        EXPECT_FALSE(b.debugShow);
        // Once more with debugShow false already: the same two calls, and it stays false.
        b.calls.clear();
        menu.click(QStringLiteral("logo"));
        EXPECT_EQ(b.calls, (QStringList{"hideMenu", "exportAllEvents"}));
        EXPECT_FALSE(b.debugShow);
    });
}

// The sliders send the level under the pointer, the size choice is the controller's own
// setting, and the version shows while the pointer rests on the logo.
TEST(TrayMenuCalls, SlidersSizeChoiceAndLogoHover)
{
    runInFreshProcessOn("xcb", [] {
        for (const char* language : {"mac", "winui"}) {
            SCOPED_TRACE(language);
            MenuPage menu(language);
            ASSERT_EQ(menu.load(), QString());
            RecordingBackend& b = menu.fresh([](RecordingBackend& b) {
                connectedTo(b);
                b.hasWarmth = 1;
            });

            // along is the share of the slider's width from its left end, so 0.9 on a slider 200
            // wide presses at 180.
            const auto pressAt = [&](const char* name, double along) {
                auto* slider = qobject_cast<QQuickItem*>(menu.part(QString::fromLatin1(name)));
                EXPECT_NE(slider, nullptr) << name;
                if (slider == nullptr)
                    return;
                QTest::mouseClick(menu.page.window(), Qt::LeftButton, {},
                                  slider->mapToScene(QPointF(slider->width() * along,
                                                             slider->height() / 2))
                                      .toPoint());
                menu.page.grab();
            };
            // Takes the levels out of the record: "sendWarmth 12" begins with "sendWarmth ", and
            // from position 11 on it reads 12. The space keeps a longer method name with the same
            // start from matching.
            const auto levelsSent = [&](const QString& call) {
                QList<int> levels;
                for (const QString& made : b.calls) {
                    if (made.startsWith(call + ' '))
                        levels << made.mid(call.size() + 1).toInt();
                }
                return levels;
            };
            // The warmth slider has its high end at the left.
            pressAt("tray.brightness", 0.9);
            pressAt("tray.warmth", 0.9);
            const QList<int> backlight = levelsSent(QStringLiteral("sendBacklight"));
            const QList<int> warmth = levelsSent(QStringLiteral("sendWarmth"));
            ASSERT_FALSE(backlight.isEmpty()) << b.calls.join(", ").toStdString();
            ASSERT_FALSE(warmth.isEmpty()) << b.calls.join(", ").toStdString();
            // Both levels start at 50. Pressed near the right end, brightness must go well up and
            // warmth well down, because its slider runs the other way. The bounds leave room for
            // how a skin lays out its track.
            EXPECT_GT(backlight.last(), 70);
            EXPECT_LT(warmth.last(), 30);

            // The choice's rows are found by their text in the macOS reading; its tiles in the
            // Windows 11 one carry the text only as a caption beside them.
            if (QByteArray(language) == "mac") {
                // resEnable starts at 0, so the first click must set it to 1 and the second bring
                // it back.
                menu.click(QStringLiteral("Best for KV-4"));
                EXPECT_EQ(b.resEnable, 1);
                menu.click(
                    menu.page.skin().word().value(QStringLiteral("systemDefault")).toString());
                EXPECT_EQ(b.resEnable, 0);
            }

            auto* logo = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("logo")));
            auto* version = qobject_cast<QQuickItem*>(menu.part(QStringLiteral("version")));
            ASSERT_NE(logo, nullptr);
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(version->opacity(), 0);
            QTest::mouseMove(menu.page.window(),
                             logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2))
                                 .toPoint());
            // Waited for, as the opacity need not reach 1 at once.
            EXPECT_TRUE(serveUntil([&] { return version->opacity() == 1; }));
        }
    });
}

// Each row or switch with its call, and the rows that cannot act asking for nothing.
TEST(TrayMenuCalls, RowsAndTheSwitchCallTheirActions)
{
    struct Action
    {
        const char* name;
        std::function<void(RecordingBackend&)> set;
        // A part's name, or the text of an option's row, as click takes either.
        const char* part;
        // Empty means that the click must ask for nothing.
        QStringList calls;
    };
    // The option texts below are those of the "mac" language, which this test loads. MirrorAlready
    // relies on mirrorMode being true by default, and UsbNoRemedy on usbRemediable being false.
    const std::vector<Action> actions = {
        {"SwitchOn", [](RecordingBackend&) {}, "tray.power", {"startServer"}},
        {"SwitchOff", [](RecordingBackend& b) { b.state = 3; }, "tray.power", {"stopServer"}},
        {"Install", [](RecordingBackend& b) { b.displaySupport = 1; }, "tray.display.install",
         {"installDisplayDriver"}},
        {"Installing",
         [](RecordingBackend& b) {
             // The same click as Install, made while the install runs, must not ask for another.
             b.displaySupport = 1;
             b.displayInstalling = true;
         },
         "tray.display.install", {}},
        {"Update", [](RecordingBackend& b) { b.displayStale = true; }, "tray.display.update",
         {"installDisplayDriver"}},
        {"Repair", [](RecordingBackend& b) { b.displaySupport = 4; }, "tray.display.repair",
         {"repairDisplayDriver"}},
        {"Settings",
         [](RecordingBackend& b) {
             connectedTo(b);
             b.displaySupport = 2;
         },
         "tray.display.settings", {"openDisplaySettings"}},
        {"UsbRemedy",
         [](RecordingBackend& b) {
             b.usbFault = 1;
             b.usbRemediable = true;
         },
         "usbRow", {"installUsbDriver"}},
        {"UsbNoRemedy", [](RecordingBackend& b) { b.usbFault = 1; }, "usbRow", {}},
        {"Extend", connectedTo, "Use As Separate Display", {"userSetMirrorMode false"}},
        {"MirrorAlready", connectedTo, "Mirror This Mac", {}},
        {"Mirror",
         [](RecordingBackend& b) {
             // Starts from the separate display, so choosing to mirror is a change and has to be
             // sent.
             connectedTo(b);
             b.mirrorMode = false;
         },
         "Mirror This Mac", {"userSetMirrorMode true"}},
    };
    runInFreshProcessOn("xcb", [&] {
        MenuPage menu("mac");
        ASSERT_EQ(menu.load(), QString());
        for (const Action& action : actions) {
            SCOPED_TRACE(action.name);
            // A backend for each action starts with an empty record, so the comparison covers this
            // click alone.
            RecordingBackend& b = menu.fresh(action.set);
            menu.click(QString::fromLatin1(action.part));
            EXPECT_EQ(b.calls, action.calls);
        }
    });
}

} // namespace TrayMenuTest
} // namespace Vonari

namespace Vonari {
namespace TrayMenuTest {

// Every picture the menu names is in the program, at both densities; the zoom tiles' names
// are made from their level, up to 3.
TEST(TrayMenuPictures, EveryPictureTheMenuNamesLoads)
{
    const QString source = QString::fromUtf8(menuSource());
    ASSERT_FALSE(source.isEmpty());
    QStringList names;
    // Finds whole picture names in quotes: "qrc:/ic_mirror.png" is captured as ic_mirror.
    static const QRegularExpression named(QStringLiteral("\"qrc:/(ic_[a-z0-9_]+)\\.png\""));
    for (const QRegularExpressionMatch& match : named.globalMatch(source))
        names << match.captured(1);
    // Guards against a pattern that no longer fits the source: with no names found, the loop below
    // would test the zoom pictures alone and could still pass.
    EXPECT_GE(names.size(), 7);
    for (int level = 0; level <= 3; ++level)
        names << QStringLiteral("ic_zoom%1").arg(level);
    for (const QString& name : names) {
        for (const char* density : {"", "@2x"}) {
            const QString path = ":/" + name + QString::fromLatin1(density) + ".png";
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
        }
    }
}

} // namespace TrayMenuTest
} // namespace Vonari
