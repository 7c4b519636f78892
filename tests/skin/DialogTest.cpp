/*
 * Drives the dialog component in fresh processes and checks where its window goes, how its message
 * and buttons are laid out and which signals it gives. In all but the last test a RecordedDialog
 * publishes recording services as the page's backend; the dialog asks them for a room, then asks
 * to be placed in it, and the tests compare the recorded calls as text. Taking the calls also
 * clears the record, so a check covers what happened since the one before. The last test uses a
 * helper tray's services and the real screen instead.
 */
#include "ComponentPage.h"
#include "RecordingWindowServices.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/HelperTray.h"
#include "support/PictureCheck.h"
#include "support/ScopedVariable.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

// The dialog in which the tray reports that it cannot work: its placement through the window
// services, its buttons, its scrolling message and its refusal of the system's close.

namespace Vonari {
namespace DialogTest {
namespace {

// The design's sizes are written out here and not read from the skin's metrics, so that a changed
// metric fails a test.
constexpr int kWinuiWidth = 548;
constexpr int kWinuiHeight = 312;
// The distance to keep from the borders of the work area, which the dialog passes on when it asks
// for its room.
constexpr int kWinuiEdge = 17;
// Room for easy sums. The design's size in it gives x = (1000 - 548) / 2 = 226 and y = (800 - 312)
// / 2.4 = 203.3, rounded to 203.
const QRect kRoom(0, 0, 1000, 800);

// The body goes inside the dialog's braces as it is, so it can hold both property settings and
// child items.
QByteArray dialogPage(const QByteArray& body)
{
    return pageFree("VoDialog { objectName: 'dialog'; heading: 'Port 5901 is taken'\n" + body
                    + "\n}\n");
}

// Loads the page with the services as "backend" and answers its dialog, or null.
QQuickWindow* loadDialog(ComponentWindow& page, QObject* services, const QByteArray& body)
{
    // The backend has to be published before loading, because the dialog already calls it while it
    // is being created.
    page.publish(QStringLiteral("backend"), services);
    const QString problem = page.load(dialogPage(body));
    // A failure is recorded with EXPECT because gtest's ASSERT macros work only in functions that
    // return nothing. The caller gets null and has to check it.
    EXPECT_EQ(problem, QString());
    return problem.isEmpty() ? page.innerWindow("dialog") : nullptr;
}

// Shows the dialog through its property and waits for its first frame.
bool showDialog(QQuickWindow* dialog)
{
    // Returns false when no frame came, so a test can stop before it reads a geometry that was not
    // laid out.
    dialog->setProperty("shown", true);
    return !ComponentWindow::nextFrame(dialog).isNull();
}

// A dialog on a page in the language, placed by recording services that answer kRoom and apply
// the placements they are asked for.
class RecordedDialog
{
public:
    RecordedDialog(const char* language, const QByteArray& body, bool light = false)
        : page(QString::fromLatin1(language), light)
    {
        // Both settings come before the load, since the dialog asks for its room during creation
        // and would otherwise be placed by an empty answer.
        services.room = kRoom;
        services.applies = true;
        dialog = loadDialog(page, &services, body);
    }

    // A dialog that failed to load answers false too, so a test that asserts this needs no null
    // check of its own.
    bool show() { return dialog != nullptr && showDialog(dialog); }

    RecordingWindowServices services; // outlives the page that calls it
    ComponentWindow page;
    // Stays null when the page does not load.
    QQuickWindow* dialog = nullptr;
};

// Writes the record expected for one placement, such as "placeWindow dialog 226,203 548x312". It
// has to match the recorder's own wording to the letter.
QString placement(const QRect& rect)
{
    return QStringLiteral("placeWindow dialog %1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// For an item inside the dialog the scene is the dialog's window, so the edges can be compared
// directly with the window's width and height.
QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

TEST(VoDialogWindow, IsStyledAndPlacedAtCreationAndShownAndHiddenOnlyThroughShown)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui", "");
        // The names bind to the class's public members in the order of their declaration, so
        // reordering those would silently change what each name means in the tests. Capturing such
        // a name in a lambda, as done below, needs C++20.
        auto& [services, page, dialog] = fixture;
        ASSERT_NE(dialog, nullptr);
        const QString centred = placement({226, 203, kWinuiWidth, kWinuiHeight});
        // The order is part of the check: the window is styled first, then the room is asked for,
        // then the placement follows, all while the dialog is still hidden.
        EXPECT_EQ(services.take(), QStringList({QStringLiteral("styleAdv dialog"),
                                                QStringLiteral("roomFor dialog %1").arg(kWinuiEdge),
                                                centred}));
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->title(), QStringLiteral("Brevane Link"));
        EXPECT_EQ(dialog->color(), page.skin().windowFill());

        // Showing asks for the room again, as it may have changed while the dialog was hidden, but
        // does not style the window a second time.
        dialog->setProperty("shown", true);
        EXPECT_EQ(services.take(),
                  QStringList({QStringLiteral("roomFor dialog %1").arg(kWinuiEdge), centred}));
        EXPECT_TRUE(dialog->isVisible());
        // The window has to be really on screen before it is hidden, or the hiding would be tested
        // on a window the platform had not yet put up.
        EXPECT_TRUE(serveUntil([dialog] { return dialog->isExposed(); }));
        dialog->setProperty("shown", false);
        EXPECT_FALSE(dialog->isVisible());
        dialog->setProperty("shown", true);
        EXPECT_TRUE(dialog->isVisible());
    });
}

TEST(VoDialogWindow, ADialogCreatedShownShowsAtOnce)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui", "shown: true");
        auto& [services, page, dialog] = fixture;
        ASSERT_NE(dialog, nullptr);
        // Loading may return before the window is up, so this waits instead of reading the state
        // once.
        EXPECT_TRUE(serveUntil([dialog] { return dialog->isVisible(); }));
        EXPECT_EQ(dialog->geometry(), QRect(226, 203, kWinuiWidth, kWinuiHeight));
    });
}

// One room and the place the dialog must take in it.
struct WantedSizeCase
{
    const char* name;
    QRect room;
    // The size is the design's, or the room's where that is smaller. The position is the room's
    // corner plus half the spare width and the spare height divided by 2.4: in the room 900 wide,
    // x = 17 + (900 - 548) / 2 = 193. An empty room does not shrink the dialog, and its negative
    // spare space gives -548 / 2 = -274 and -312 / 2.4 = -130.
    QRect placed;
};

// The room the services answer already leaves the edge on every side.
const WantedSizeCase kWantedSizes[] = {
    {"the design's size, above the middle", kRoom, {226, 203, kWinuiWidth, kWinuiHeight}},
    {"a room narrower and shorter than the design", {17, 17, 500, 250}, {17, 17, 500, 250}},
    {"a room as tall as the design", {17, 17, 900, kWinuiHeight},
     {193, 17, kWinuiWidth, kWinuiHeight}},
    {"an empty room", {}, {-274, -130, kWinuiWidth, kWinuiHeight}},
};

TEST(VoDialogWindow, TakesTheDesignsSizeOrTheWholeRoomWhenThatIsSmaller)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui", "");
        auto& [services, page, dialog] = fixture;
        ASSERT_NE(dialog, nullptr);
        for (const WantedSizeCase& c : kWantedSizes) {
            SCOPED_TRACE(c.name);
            services.room = c.room;
            // The room is asked for on showing, so the dialog has to be hidden first for the new
            // room to count. The record is then emptied, which leaves only the calls of the
            // showing that follows.
            dialog->setProperty("shown", false);
            services.take();
            dialog->setProperty("shown", true);
            const QStringList calls = services.take();
            // The room and at least one placement must be on record. Only the last placement is
            // compared, since that is the one that stands.
            ASSERT_GE(calls.size(), 2);
            EXPECT_EQ(calls.last(), placement(c.placed));
        }
    });
}

TEST(VoDialogWindow, WithTheMacMetricsTheWindowKeepsItsOwnSize)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("mac", "width: 420; height: 260");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        // The window's own 420 by 260 is placed by the same sums: (1000 - 420) / 2 = 290 and (800
        // - 260) / 2.4 = 225.
        EXPECT_EQ(dialog->geometry(), QRect(290, 225, 420, 260));
        // The mac metrics have no edge, so the room is asked for with 0.
        EXPECT_TRUE(services.take().contains(QStringLiteral("roomFor dialog 0")));
    });
}

// Without a size of its own the mac dialog used to stay at whatever the platform made of an
// unsized window: nothing at all on a real display, and a square too small for its buttons.
TEST(VoDialogWindow, WithTheMacMetricsAnUnsizedWindowTakesItsContentsSize)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture(
            "mac", "primaryText: 'Quit the other app and continue'; secondaryText: 'Not now'\n"
                   "VoWrap { objectName: 'paragraph'\n"
                   "  content: 'Another program holds the port the tablet connects to, so the "
                   "server cannot start until it lets go of it.' }");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        QQuickItem* primary = page.item("primary");
        QQuickItem* secondary = page.item("secondary");
        QQuickItem* paragraph = page.item("paragraph");
        QQuickItem* scroller = page.item("messageScroller");
        ASSERT_TRUE(primary && secondary && paragraph && scroller);
        // The implicit width is what the whole label needs, so a narrower button would cut it.
        for (QQuickItem* button : {primary, secondary})
            EXPECT_GE(button->width(), button->implicitWidth()) << "a button's label is cut";
        EXPECT_LE(sceneRect(paragraph).bottom(), sceneRect(scroller).bottom())
            << "the message does not fit the dialog";
        // A scroller that cannot be dragged shows that the whole message fits, since longer
        // content turns this on.
        EXPECT_FALSE(scroller->property("interactive").toBool());
        EXPECT_TRUE(kRoom.contains(dialog->geometry()));
        // The last placement asked for must be the geometry the window really has, so nothing
        // resized it afterwards.
        EXPECT_EQ(services.take().last(), placement(dialog->geometry()));
    });
}

// A hidden window lays nothing out: a message changed while the dialog was hidden used to show
// at the old message's height for a frame, and grew to its own only after.
TEST(VoDialogWindow, WithTheMacMetricsAMessageChangedWhileHiddenShowsAtItsSizeFromTheFirstFrame)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("mac", "primaryText: 'Retry'; secondaryText: 'Not now'\n"
                                      "VoWrap { objectName: 'paragraph'; content: 'Port taken.' }");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        QQuickItem* paragraph = page.item("paragraph");
        QQuickItem* scroller = page.item("messageScroller");
        ASSERT_TRUE(paragraph && scroller);
        // Kept from the short message, to prove below that the longer one made the dialog grow.
        const int shortHeight = dialog->height();
        dialog->setProperty("shown", false);
        paragraph->setProperty(
            "content", QStringLiteral("Another program holds the port the tablet connects to, so "
                                      "the server cannot start until it lets go of it. Quit it, "
                                      "or let this app quit it for you, and then try again."));
        dialog->setProperty("shown", true);
        // The size is read straight after the property is set, before a frame is waited for, so it
        // is the size the window is first shown with.
        const QSize shown = dialog->size();
        EXPECT_GT(shown.height(), shortHeight);
        // Three more frames give a late layout the chance to resize the window; any change after
        // the first size fails the check below.
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_FALSE(ComponentWindow::nextFrame(dialog).isNull());
        EXPECT_EQ(dialog->size(), shown);
        EXPECT_LE(sceneRect(paragraph).bottom(), sceneRect(scroller).bottom())
            << "the message does not fit the dialog";
    });
}

struct RewrittenSizeCase
{
    const char* name;
    const char* language;
};

const RewrittenSizeCase kRewrittenSizes[] = {
    {"the design's size", "winui"},
    {"the content's size, in a design without a dialog size", "mac"},
};

// The system writes a window's size too, as a change of display scale does to every window on
// the display; the dialog puts its own back at once.
TEST(VoDialogWindow, ASizeTheSystemWritesGoesBackToTheDialogsOwn)
{
    for (const RewrittenSizeCase& c : kRewrittenSizes) {
        SCOPED_TRACE(c.name);
        // Each case gets a process of its own, so a dialog in one language leaves no state for the
        // next.
        runInFreshProcessOn("xcb", [&c] {
            RecordedDialog fixture(c.language,
                                   "primaryText: 'Retry'; secondaryText: 'Cancel'\n"
                                   "VoWrap { content: 'Another program holds the port.' }");
            auto& [services, page, dialog] = fixture;
            ASSERT_TRUE(fixture.show());
            // The dialog's own choice is the measure here, so one check serves the fixed size and
            // the content's size alike. It must not be empty, or going back to it would prove
            // nothing.
            const QSize own = dialog->size();
            ASSERT_FALSE(own.isEmpty());
            // Resizing the window directly goes past the dialog and its services, as a write by
            // the system does. The answer comes through the event loop, hence the wait.
            dialog->resize(own - QSize(60, 40));
            EXPECT_TRUE(serveUntil([&] { return dialog->size() == own; }))
                << dialog->width() << "x" << dialog->height() << " instead of " << own.width()
                << "x" << own.height();
        });
    }
}

// The texts of the two buttons; an empty one means that its button is not shown.
struct ButtonCase
{
    const char* name;
    const char* primary;
    const char* secondary;
};

const ButtonCase kButtonCases[] = {
    {"the primary alone", "Retry", ""},
    {"two, one much longer", "Stop the other program and try again", "Cancel"},
    {"the secondary alone", "", "Close"},
};

TEST(VoDialogWindow, OneButtonTakesTheWholeRowAndTwoSplitItInHalves)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui", "");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        QQuickItem* primary = page.item("primary");
        QQuickItem* secondary = page.item("secondary");
        ASSERT_NE(primary, nullptr);
        ASSERT_NE(secondary, nullptr);
        const int pad = metricOf(page, "dialogPad");
        const int gap = metricOf(page, "dialogButtonGap");
        // What is left between the paddings. With a padding of 24 and a gap of 8, for instance,
        // the row would be 548 - 48 = 500 wide and each of two buttons (500 - 8) / 2 = 246.
        const qreal row = dialog->width() - 2 * pad;
        for (const ButtonCase& c : kButtonCases) {
            SCOPED_TRACE(c.name);
            dialog->setProperty("primaryText", QString::fromLatin1(c.primary));
            dialog->setProperty("secondaryText", QString::fromLatin1(c.secondary));
            // The layout runs before a frame is drawn, so positions read without this wait could
            // still belong to the case before.
            ASSERT_FALSE(ComponentWindow::nextFrame(dialog).isNull());
            const bool both = *c.primary != '\0' && *c.secondary != '\0';
            EXPECT_EQ(primary->isVisible(), *c.primary != '\0');
            EXPECT_EQ(secondary->isVisible(), *c.secondary != '\0');
            QList<QQuickItem*> shown;
            for (QQuickItem* button : {primary, secondary})
                if (button->isVisible())
                    shown << button;
            for (QQuickItem* button : shown) {
                const QRectF rect = sceneRect(button);
                EXPECT_EQ(rect.height(), metricOf(page, "buttonHeight"));
                EXPECT_EQ(rect.bottom(), dialog->height() - pad);
                // In the case with one much longer label, this shows that the row is split evenly
                // and not by what the labels need.
                EXPECT_DOUBLE_EQ(rect.width(), both ? (row - gap) / 2 : row);
            }
            // The list keeps the primary first. With one button shown, first and last are the same
            // item, so these two checks make it reach both paddings.
            EXPECT_EQ(sceneRect(shown.first()).left(), pad);
            EXPECT_EQ(sceneRect(shown.last()).right(), dialog->width() - pad);
        }
        EXPECT_TRUE(primary->property("highlighted").toBool());
        EXPECT_FALSE(secondary->property("highlighted").toBool());
    });
}

TEST(VoDialogWindow, TheButtonsReportClicksOnlyWhenEnabled)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui", "primaryText: 'Retry'; secondaryText: 'Cancel'");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        QSignalSpy primary(dialog, SIGNAL(primary()));
        QSignalSpy secondary(dialog, SIGNAL(secondary()));
        // The clicks go to the dialog's window, not the page's, at a centre that is worked out
        // afresh each time.
        const auto click = [&](const char* name) {
            QTest::mouseClick(dialog, Qt::LeftButton, {},
                              sceneRect(page.item(name)).center().toPoint());
        };
        click("primary");
        click("secondary");
        EXPECT_EQ(primary.count(), 1);
        EXPECT_EQ(secondary.count(), 1);
        // From here on the counts must stay at 1: a disabled button takes the click without giving
        // its signal.
        dialog->setProperty("primaryEnabled", false);
        dialog->setProperty("secondaryEnabled", false);
        EXPECT_FALSE(page.item("primary")->isEnabled());
        click("primary");
        click("secondary");
        EXPECT_EQ(primary.count(), 1);
        EXPECT_EQ(secondary.count(), 1);
    });
}

TEST(VoDialogWindow, ContentTallerThanTheDialogScrollsInsideTheMessageRegion)
{
    runInFreshProcessOn("xcb", [] {
        // An item 900 high cannot fit in a window of 312, so the message has to scroll.
        RecordedDialog fixture(
            "winui", "primaryText: 'Retry'\n"
                     "Item { objectName: 'message'; Layout.fillWidth: true; implicitHeight: 900 }");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        QQuickItem* scroller = page.item("messageScroller");
        QQuickItem* region = page.item("messageRegion");
        ASSERT_NE(scroller, nullptr);
        ASSERT_NE(region, nullptr);
        QQuickItem* bar = nullptr;
        // The scroll bar's C++ class is private to Qt, so it is found by its class name among the
        // scroller's children.
        for (QQuickItem* child : scroller->childItems())
            if (child->inherits("QQuickScrollBar"))
                bar = child;
        ASSERT_NE(bar, nullptr);

        EXPECT_EQ(dialog->height(), kWinuiHeight);
        EXPECT_GT(scroller->property("contentHeight").toReal(), scroller->height());
        EXPECT_TRUE(scroller->property("interactive").toBool());
        EXPECT_TRUE(scroller->clip());
        EXPECT_TRUE(region->clip());
        EXPECT_TRUE(bar->isVisible());
        // A scroll bar's size is the visible share of the content, so 1.0 would mean there is
        // nothing to scroll.
        EXPECT_LT(bar->property("size").toReal(), 1.0);
        // The message must end above the buttons, so that scrolled content cannot run under them.
        EXPECT_LE(sceneRect(region).bottom(), sceneRect(page.item("primary")).top());

        const QPointF middle = sceneRect(scroller).center();
        // An angle of -120 is one notch of a common mouse wheel, turned towards the user, which
        // moves the content up and makes contentY grow.
        QWheelEvent wheel(middle, dialog->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(dialog, &wheel);
        EXPECT_TRUE(serveUntil([scroller] { return scroller->property("contentY").toReal() > 0; }));
        EXPECT_EQ(dialog->height(), kWinuiHeight) << "the window keeps its height";

        // With an item only 10 high the message fits again, so dragging and the bar have to go
        // away while the window keeps the design's height.
        page.item("message")->setImplicitHeight(10);
        ASSERT_FALSE(ComponentWindow::nextFrame(dialog).isNull());
        EXPECT_FALSE(scroller->property("interactive").toBool());
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(dialog->height(), kWinuiHeight);
    });
}

TEST(VoDialogWindow, ACloseFromTheSystemOrTheTitleBarIsReportedAndRefused)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui", "primaryText: 'Retry'");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
        // close() returns false when the window refuses the close event. The dialog only reports
        // the wish, and whoever uses it hides it through shown.
        EXPECT_FALSE(dialog->close());
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_TRUE(dialog->isVisible());
        QQuickItem* caption = page.item("caption");
        ASSERT_NE(caption, nullptr);
        // Raises the title bar's signal by name, without needing to know where its close button is
        // drawn.
        QMetaObject::invokeMethod(caption, "closed");
        EXPECT_EQ(dismissed.count(), 2);
        EXPECT_TRUE(dialog->isVisible()) << "the caller decides";
        dialog->setProperty("shown", false);
        EXPECT_FALSE(dialog->isVisible());
    });
}

TEST(VoDialogWindow, PublishesItsHeadingAndPartsUnderTheDialogsId)
{
    runInFreshProcessOn("xcb", [] {
        RecordedDialog fixture("winui",
                               "a11yId: 'conflict'; primaryText: 'Retry'; secondaryText: 'Cancel'");
        auto& [services, page, dialog] = fixture;
        ASSERT_TRUE(fixture.show());
        // Each part's id is the dialog's own a11yId, a dot and the part's name.
        const struct
        {
            const char* item;
            const char* id;
        } parts[] = {
            {"heading", "conflict.heading"},
            {"primary", "conflict.primary"},
            {"secondary", "conflict.secondary"},
            {"caption", "conflict.caption"},
        };
        for (const auto& part : parts) {
            SCOPED_TRACE(part.item);
            QQuickItem* item = page.item(part.item);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->property("a11yId").toString(), QLatin1String(part.id));
        }
        QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(page.item("heading"));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->role(), QAccessible::Heading);
        // The heading is named by its own text, while the title bar below is named by the window's
        // title.
        EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Port 5901 is taken"));
        QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(page.item("caption"));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->role(), QAccessible::TitleBar);
        EXPECT_EQ(caption->text(QAccessible::Name), QStringLiteral("Brevane Link"));
        // hasFocus() asks about the focus within its scope. Unlike hasActiveFocus(), it does not
        // need the window to be the active one.
        EXPECT_TRUE(page.item("primary")->hasFocus()) << "the primary button has the first focus";
    });
}

// A language, with a Windows build where needed, and the metric that sets the heading's top.
struct HeadingCase
{
    const char* name;
    const char* language;
    uint32_t build; // 0: the test machine's own
    // The name of a metric, not a number, so the expected position follows the skin.
    const char* topInset;
};

// The heading never sits under the title bar; without one it starts at the dialog's padding.
const HeadingCase kHeadingCases[] = {
    {"mac, no title bar", "mac", 0, "dialogPad"},
    {"winui, under the title bar", "winui", 0, "captionHeight"},
    {"winui before Windows 10, no title bar", "winui", 9600, "dialogPad"},
};

TEST(VoDialogWindow, TheHeadingStartsBelowTheTitleBarOrAtThePadding)
{
    for (const HeadingCase& c : kHeadingCases) {
        SCOPED_TRACE(c.name);
        runInFreshProcessOn("xcb", [&c] {
            // The build has to be set before the page is made, because it decides whether the skin
            // gives the dialog a title bar. It ends with this process and cannot reach the next
            // case.
            if (c.build != 0)
                setBuild(c.build);
            RecordedDialog fixture(c.language, "width: 420; height: 300; primaryText: 'Retry'");
            auto& [services, page, dialog] = fixture;
            ASSERT_TRUE(fixture.show());
            QQuickItem* heading = page.item("heading");
            ASSERT_NE(heading, nullptr);
            QQuickItem* caption = page.item("caption");
            ASSERT_NE(caption, nullptr);
            // The caption item exists in each case; a height metric of 0 is what hides it.
            EXPECT_EQ(caption->isVisible(), metricOf(page, "captionHeight") > 0);
            EXPECT_EQ(caption->height(), metricOf(page, "captionHeight"));
            EXPECT_EQ(caption->width(), dialog->width()) << "across the top of the page";
            EXPECT_EQ(sceneRect(heading).top(), metricOf(page, c.topInset));
            // Without this check an inset of 0 would let a heading at the very top of the window
            // pass the line above.
            EXPECT_GT(metricOf(page, c.topInset), 0);
            EXPECT_EQ(sceneRect(heading).left(), metricOf(page, "dialogPad"));
        });
    }
}

struct DialogPictureCase
{
    const char* language;
    bool light;
    const char* picture;
};

// The mac dialog with the style's buttons; the Windows 11 one with its own buttons and title bar.
const DialogPictureCase kDialogPictureCases[] = {
    {"mac", false, "dialog-mac"},
    {"winui", true, "dialog-winui-light"},
    {"winui", false, "dialog-winui-dark"},
};

TEST(VoDialogWindow, MatchesItsReferences)
{
    for (const DialogPictureCase& c : kDialogPictureCases) {
        SCOPED_TRACE(c.picture);
        runInFreshProcessOn("xcb", [&c] {
            // The width and height are set for the mac look, which has no dialog size of its own
            // and would otherwise follow its content.
            RecordedDialog fixture(
                c.language,
                "width: 420; height: 300; primaryText: 'Retry'; secondaryText: 'Cancel'\n"
                "VoWrap { content: 'Another program is using the port the tablet connects to.' }\n"
                "VoCommand { lines: ['Free it from a terminal:']\n"
                "  command: 'netstat -ano | findstr :5901' }",
                c.light);
            auto& [services, page, dialog] = fixture;
            ASSERT_TRUE(fixture.show());
            // The frame is taken from the dialog's own window, so the page behind it is not part
            // of the picture.
            const QImage grab = ComponentWindow::nextFrame(dialog);
            ASSERT_FALSE(grab.isNull());
            const QString problem =
                PictureCheck::compare(grab, QString::fromLatin1(c.picture));
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        });
    }
}

// The controller's own services on the test display, which has no window manager: the work
// area is the screen and windows have no frame. At three times the scale the work area is
// shorter than the design's height and both edges.
TEST(VoDialogWindow, OnTheControllersServicesTheDialogStandsInTheWorkAreaLessTheEdge)
{
    for (const char* scale : {"1", "3"}) {
        SCOPED_TRACE(scale);
        // Qt reads the scale factor when the application starts, so it has to be in the
        // environment before the fresh process begins. The variable is scoped, which ends it
        // before the next scale is tried.
        const ScopedVariable scaled("QT_SCALE_FACTOR", std::optional<std::string>(scale));
        runInFreshProcessOn("xcb", [scale] {
            // Declared before the page so that it is destroyed after it; the dialog uses the
            // tray's services for as long as it lives.
            HelperTray helper;
            ComponentWindow page(QStringLiteral("winui"), false);
            QQuickWindow* dialog = loadDialog(page, &helper.tray(), "primaryText: 'Retry'");
            ASSERT_NE(dialog, nullptr);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->color(), page.skin().windowFill());
            // The area is in scaled units, so a larger factor makes it smaller: a screen 900
            // pixels high counts as 300 at three times the scale. The dialog would then be 300 -
            // 34 = 266 high instead of 312.
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            const QRect room = area.adjusted(kWinuiEdge, kWinuiEdge, -kWinuiEdge, -kWinuiEdge);
            const int width = std::min(kWinuiWidth, room.width());
            const int height = std::min(kWinuiHeight, room.height());
            if (QByteArray(scale) == "3") {
                // Makes sure the display really is too short at this scale. On a larger one this
                // run would only repeat what the first has shown.
                ASSERT_LT(area.height(), kWinuiHeight + 2 * kWinuiEdge);
                EXPECT_EQ(height, area.height() - 2 * kWinuiEdge);
            }
            // The sums of the recorded tests, now on the real work area. Dividing by 2.4 and not
            // by 2 leaves about 42 per cent of the spare height above the dialog, so it stands a
            // little over the middle.
            const QRect expected(room.x() + qRound((room.width() - width) / 2.0),
                                 room.y() + qRound((room.height() - height) / 2.4), width, height);
            ASSERT_TRUE(showDialog(dialog));
            // The window system may apply the geometry after the first frame, so the test waits
            // for it and reports the last geometry when it does not come.
            EXPECT_TRUE(serveUntil([&] { return dialog->geometry() == expected; }))
                << "at " << dialog->x() << "," << dialog->y() << " " << dialog->width() << "x"
                << dialog->height() << " in a work area " << area.width() << "x" << area.height();
        });
    }
}

} // namespace
} // namespace DialogTest
} // namespace Vonari
