/*
 * Checks how VoRoom turns a room, wanted sizes and least sizes into a window placement, and when
 * it does so. Most tests use HiddenRoomPage: it publishes the recording services as the backend,
 * loads a hidden window with its room, and the test then changes a property or calls measure and
 * reads the logged calls. Measuring asks for the room and places the window; other triggers place
 * it again from the room already known. The last test runs against the real services and a visible
 * window.
 */
#include "ComponentPage.h"
#include "RecordingWindowServices.h"

#include "support/ComponentWindow.h"
#include "support/HelperTray.h"
#include "support/PublishedWorkArea.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

// A window kept at its design's size in the room its screen leaves, through the window
// services: a recording stand-in of them where the calls are the behaviour, the controller's
// own where the window must come to rest.

namespace Vonari {
namespace RoomTest {
namespace {

// A hidden window placed by a room, whose size writes notify at once (it has no native window
// yet), and a room without a window.
constexpr char kHiddenPage[] =
    "Window { id: placed; objectName: 'placed'; width: 320; height: 200\n"
    "  VoRoom { objectName: 'room'; window: placed } }\n"
    "VoRoom { objectName: 'lone' }\n";

// The answer during loading and in the tests that set no room of their own.
const QRect kRoom(0, 0, 1000, 800);

// A page whose hidden window a room places through the recording services, which answer kRoom.
class HiddenRoomPage
{
public:
    // The order matters: the services need their answers and must be published before the load,
    // since the page may call them while it is created. The final take drops whatever was logged
    // by then, so a test starts with an empty log.
    explicit HiddenRoomPage(bool applies = false)
    {
        services.room = kRoom;
        services.applies = applies;
        page.publish(QStringLiteral("backend"), &services);
        problem = page.load(pageFree(kHiddenPage));
        window = page.innerWindow("placed");
        room = page.item("room");
        services.take();
    }

    // To be asserted before anything else is used, because both pointers may be null after a
    // failed load. It also checks that the room is bound to this very window.
    bool ready() const
    {
        return problem.isEmpty() && window != nullptr && room != nullptr
               && room->property("window").value<QObject*>() == window;
    }

    RecordingWindowServices services; // outlives the page that calls it
    ComponentWindow page{QStringLiteral("mac"), false};
    QString problem;
    QQuickWindow* window = nullptr;
    QQuickItem* room = nullptr;
};

// The function belongs to the QML component and is called by name; the result of the lookup is
// ignored, so a failed call shows up as missing log lines.
void measure(QQuickItem* room)
{
    QMetaObject::invokeMethod(room, "measure");
}

// Must keep the exact format that RecordingWindowServices::placeWindow logs.
QString placement(int x, int y, int w, int h)
{
    return QStringLiteral("placeWindow placed %1,%2 %3x%4").arg(x).arg(y).arg(w).arg(h);
}

// A size written in two steps notifies twice: each may put the window back, always alike.
void expectOnlyPlacements(const QStringList& calls, const QString& placed)
{
    // Without this an empty log would pass, as the loop would have nothing to compare.
    EXPECT_FALSE(calls.isEmpty());
    for (const QString& call : calls)
        EXPECT_EQ(call, placed);
}

// On each axis the size is the want, or the window's own size where the want is 0, raised to the
// least size if that is larger. The width's spare room is halved; the height's is divided by
// centring. For 400x300 in 1000x800 with 2.4, x is 600 / 2 = 300 and y is 500 / 2.4, rounded to
// 208.
struct PlacementCase
{
    const char* name;
    QRect room;
    // Zero on an axis means no want: the window keeps its size there.
    QSize want;
    QSize least;
    // Applies to the vertical axis alone; a value above 2 puts the window higher than the middle.
    double centring;
    // Not clamped to the room. In the row with the 300x200 room at 100,50, x is 100 - 100 / 2 = 50
    // and y is 50 - 100 / 2.4, rounded to 8, so the window sticks out on both sides.
    QRect placed;
};

// The window is 320x200 in every row.
const PlacementCase kPlacements[] = {
    {"centred", {0, 0, 1000, 800}, {400, 300}, {0, 0}, 2, {300, 250, 400, 300}},
    {"above the middle", {0, 0, 1000, 800}, {400, 300}, {0, 0}, 2.4, {300, 208, 400, 300}},
    {"offset room, halves rounded", {10, 20, 1001, 601}, {400, 300}, {0, 0}, 2,
     {311, 171, 400, 300}},
    {"no wants keep the window's size", {0, 0, 1000, 800}, {0, 0}, {0, 0}, 2, {340, 300, 320, 200}},
    {"one want, the other axis kept", {0, 0, 1000, 800}, {0, 260}, {0, 0}, 2, {340, 270, 320, 260}},
    {"floors above the wants", {0, 0, 1000, 800}, {400, 300}, {500, 350}, 2, {250, 225, 500, 350}},
    {"a floor above the window's size", {0, 0, 1000, 800}, {0, 0}, {0, 400}, 2,
     {340, 200, 320, 400}},
    {"wants larger than the room", {100, 50, 300, 200}, {400, 300}, {0, 0}, 2.4, {50, 8, 400, 300}},
    {"an empty room", {0, 0, 0, 0}, {400, 300}, {0, 0}, 2, {-200, -150, 400, 300}},
};

TEST(VoRoomPlacement, PlacesTheWindowFromTheRoomTheWantsAndTheFloors)
{
    runInFreshProcessOn("xcb", [] {
        HiddenRoomPage placed;
        ASSERT_TRUE(placed.ready()) << placed.problem.toStdString();
        // An arbitrary value that has to come back unchanged in the roomFor call.
        placed.room->setProperty("edge", 17);
        for (const PlacementCase& c : kPlacements) {
            SCOPED_TRACE(c.name);
            placed.services.room = c.room;
            placed.room->setProperty("wantWidth", c.want.width());
            placed.room->setProperty("wantHeight", c.want.height());
            placed.room->setProperty("leastWidth", c.least.width());
            placed.room->setProperty("leastHeight", c.least.height());
            placed.room->setProperty("centring", c.centring);
            // The property writes above can place the window themselves; those calls are dropped
            // so that just the measuring is compared.
            placed.services.take();
            measure(placed.room);
            // Exactly two calls in this order: the placement needs the room's answer first.
            EXPECT_EQ(placed.services.take(),
                      QStringList({QStringLiteral("roomFor placed 17"),
                                   placement(c.placed.x(), c.placed.y(), c.placed.width(),
                                             c.placed.height())}));
            EXPECT_EQ(placed.room->property("room").toRectF(), QRectF(c.room));
            EXPECT_EQ(placed.window->size(), QSize(320, 200)) << "the stand-in applies nothing";
        }
    });
}

// One measuring at the start supplies the room; after it, each change has to log a placement and
// no roomFor. The defaults count here too, since centring is not set and the numbers come out as
// for 2.
TEST(VoRoomPlacement, ResettlesOnItsTriggersWithoutAskingForTheRoomAgain)
{
    runInFreshProcessOn("xcb", [] {
        HiddenRoomPage placed;
        ASSERT_TRUE(placed.ready()) << placed.problem.toStdString();
        measure(placed.room);
        placed.services.take();

        placed.room->setProperty("wantWidth", 400);
        // The height has no want yet, so it stays at the window's 200: y is (1000 - 400) / 2 = 300
        // for x and (800 - 200) / 2 = 300 for y.
        EXPECT_EQ(placed.services.take(), QStringList{placement(300, 300, 400, 200)});
        placed.room->setProperty("wantHeight", 300);
        EXPECT_EQ(placed.services.take(), QStringList{placement(300, 250, 400, 300)});
        placed.room->setProperty("leastWidth", 600);
        // The least width of 600 beats the want of 400, and x moves to (1000 - 600) / 2 = 200.
        EXPECT_EQ(placed.services.take(), QStringList{placement(200, 250, 600, 300)});
        placed.room->setProperty("leastHeight", 500);
        EXPECT_EQ(placed.services.take(), QStringList{placement(200, 150, 600, 500)});

        // What the system does to a window when the display's scale changes.
        placed.room->setProperty("leastWidth", 0);
        // Lowering the floors brings the wants back into force; the placements this causes are
        // dropped.
        placed.room->setProperty("leastHeight", 0);
        placed.services.take();
        placed.window->resize(640, 480);
        // Both axes have a want, so the window's new size has no part in the result.
        expectOnlyPlacements(placed.services.take(), placement(300, 250, 400, 300));

        QQuickItem* lone = placed.page.item("lone");
        ASSERT_NE(lone, nullptr);
        // Measuring, settling and a changed want must all do nothing when no window is set.
        measure(lone);
        QMetaObject::invokeMethod(lone, "settle");
        lone->setProperty("wantWidth", 300);
        EXPECT_EQ(placed.services.take(), QStringList()) << "nothing without a window";
    });
}

// Here the services write the geometry, so a placement changes the window's size while it is still
// being made. The exact list after measuring shows that these notices add no second placement.
TEST(VoRoomPlacement, ASizeWriteThatNotifiesDoesNotReenterAndASystemResizeIsPutBackAtOnce)
{
    runInFreshProcessOn("xcb", [] {
        HiddenRoomPage placed(true);
        ASSERT_TRUE(placed.ready()) << placed.problem.toStdString();
        placed.room->setProperty("wantWidth", 400);
        placed.room->setProperty("wantHeight", 300);
        placed.services.take();

        measure(placed.room);
        EXPECT_EQ(placed.services.take(), QStringList({QStringLiteral("roomFor placed 0"),
                                                placement(300, 250, 400, 300)}));
        EXPECT_EQ(placed.window->geometry(), QRect(300, 250, 400, 300));

        placed.window->resize(520, 360);
        // Read without serving events, so the window has to be put back before the resize returns.
        expectOnlyPlacements(placed.services.take(), placement(300, 250, 400, 300));
        EXPECT_EQ(placed.window->geometry(), QRect(300, 250, 400, 300));
    });
}

// The Screen object attached to the room, whose notices it listens to.
QObject* screenOf(QQuickItem* room)
{
    // The attached object is recognised by a property of its own among the room's direct children;
    // null if there is none.
    for (QObject* child : room->children())
        if (child->metaObject()->indexOfProperty("desktopAvailableHeight") >= 0)
            return child;
    return nullptr;
}

// The notice is raised by hand, without any real change of the screen, and the services answer a
// new room that should be picked up afterwards.
TEST(VoRoomPlacement, AScaleOrWorkAreaNoticeMeasuresOnTheNextTurn)
{
    runInFreshProcessOn("xcb", [] {
        HiddenRoomPage placed;
        ASSERT_TRUE(placed.ready()) << placed.problem.toStdString();
        placed.room->setProperty("wantWidth", 400);
        placed.room->setProperty("wantHeight", 300);
        QObject* screen = screenOf(placed.room);
        ASSERT_NE(screen, nullptr);
        const QMetaObject* meta = screen->metaObject();
        // Each room differs from the one before, so an old answer cannot pass: 600x500 gives (600
        // - 400) / 2 = 100 on x, and the second row gives 50 + (800 - 400) / 2 = 250.
        const struct
        {
            const char* property;
            QRect room;
            QRect placed;
        } rows[] = {
            {"devicePixelRatio", {0, 0, 600, 500}, {100, 100, 400, 300}},
            {"desktopAvailableHeight", {50, 40, 800, 700}, {250, 240, 400, 300}},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.property);
            // Drops the placements caused by setting the wants, before the notice is raised.
            placed.services.take();
            placed.services.room = row.room;
            const QMetaMethod notice =
                meta->property(meta->indexOfProperty(row.property)).notifySignal();
            ASSERT_TRUE(notice.isValid());
            ASSERT_TRUE(notice.invoke(screen, Qt::DirectConnection));
            EXPECT_EQ(placed.services.take(), QStringList())
                << "not while the change is being applied";
            // Looks at the log without taking it, so the calls are still there for the comparison.
            ASSERT_TRUE(serveUntil([&] { return !placed.services.calls.isEmpty(); }));
            EXPECT_EQ(placed.services.take(),
                      QStringList({QStringLiteral("roomFor placed 0"),
                                   placement(row.placed.x(), row.placed.y(), row.placed.width(),
                                             row.placed.height())}));
        }
    });
}

TEST(VoRoomPlacement, TheControllersServicesPutTheWindowInTheRoomOfTheWorkAreaAsItChanges)
{
    runInFreshProcessOn("xcb", [] {
        // Declared before the page, so it is destroyed after the page that calls into its tray.
        HelperTray helper;
        ComponentWindow page(QStringLiteral("mac"), false);
        page.publish(QStringLiteral("backend"), &helper.tray());
        ASSERT_EQ(page.load(pageFree("Window { id: placed; objectName: 'placed'; visible: true\n"
                                     "  width: 320; height: 200\n"
                                     "  VoRoom { objectName: 'room'; window: placed; edge: 10\n"
                                     "    wantWidth: 400; wantHeight: 300; centring: 2.4 } }\n")),
                  QString());
        QQuickWindow* window = page.innerWindow("placed");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(serveUntil([window] { return window->isExposed(); }));
        // No window manager: the work area is the screen and windows have no frame.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The room is the work area less the edge of 10 on each side.
        const QRect room = area.adjusted(10, 10, -10, -10);
        const QRect expected(room.x() + (room.width() - 400) / 2,
                             room.y() + qRound((room.height() - 300) / 2.4), 400, 300);
        measure(page.item("room"));
        EXPECT_TRUE(serveUntil([&] { return window->geometry() == expected; }))
            << "at " << window->geometry().x() << "," << window->geometry().y() << " "
            << window->width() << "x" << window->height();
        // A property that was never set reads as 0 and passes as well.
        EXPECT_LE(window->property("voPutTries").toInt(), 2);
        EXPECT_EQ(page.item("room")->property("room").toRectF(), QRectF(room));

        // A window manager's panel takes part of the screen: the room follows on its own.
        const PublishedWorkArea published(QRect(100, 40, 1000, 700));
        ASSERT_TRUE(published.published());
        // The area 100,40 1000x700 less 10 on each side is a room at 110,50 of 980x680, so the
        // window goes to x 110 + 290 = 400 and y 50 + 158 = 208.
        const QRect narrowed(100 + 10 + (980 - 400) / 2, 40 + 10 + qRound((680 - 300) / 2.4), 400,
                             300);
        // No measure call precedes this wait: the changed work area alone has to move the window.
        EXPECT_TRUE(serveUntil([&] { return window->geometry() == narrowed; }))
            << "at " << window->geometry().x() << "," << window->geometry().y();
    });
}

} // namespace
} // namespace RoomTest
} // namespace Vonari
