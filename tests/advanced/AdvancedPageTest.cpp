/*
 * Drives the "winui" layout through a live controller and checks what the window draws, what it
 * hides and what reaches the controller. Each test gets its own AdvancedRun in a fresh process,
 * sets up the screen or controller state it needs, opens the window, then looks items up by object
 * name or id. Edits stay in the window's copy until Apply, so the tests read the controller
 * separately from the controls.
 */
#include "AdvancedRun.h"

#include "skin/Skin.h"
#include "support/PublishedWorkArea.h"
#include "support/ScreenPixels.h"

#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>

// The Windows 11 layout of the Advanced window as the controller builds it: its placement on
// the grid inside the room, the rows compatibility mode reveals, Apply and the warning.

namespace Vonari::AdvancedPageTest {
namespace {

QRect windowFrame(QQuickWindow* window)
{
    // Unlike geometry(), this includes any frame the window manager adds, so the room checks cover
    // the title bar and borders too.
    return window->frameGeometry();
}

TEST(AdvancedPage, OpensOnTheGridInsideTheRoomWithItsTintedWordmark)
{
    runAdvanced("winui", [](AdvancedRun& run) {
        QQuickWindow* window = run.open();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(run.tray.advShow(), 1);
        const QRect room = window->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(windowFrame(window)))
            << "frame " << windowFrame(window).width() << 'x' << windowFrame(window).height();
        EXPECT_EQ(window->height() % 4, 0) << window->height();
        EXPECT_EQ(window->width(), run.page.skin().metric().value(QStringLiteral("sheetWidth")).toInt());
        EXPECT_EQ(window->title(), QStringLiteral("Advanced"));

        // The wordmark in the text colour, over the window's fill.
        QQuickItem* wordmark = AdvancedRun::named("wordmark");
        ASSERT_NE(wordmark, nullptr);
        EXPECT_EQ(QSize(int(wordmark->width()), int(wordmark->height())), QSize(267, 30));
        const QImage shot = ComponentWindow::nextFrame(window);
        ASSERT_FALSE(shot.isNull());
        // The image is in device pixels while item places are in logical ones, so each coordinate
        // below is multiplied by the ratio. At 1.5, a left edge of 20 is read from column 30.
        const qreal ratio = window->devicePixelRatio();
        const QRectF place = wordmark->mapRectToScene(
            QRectF(0, 0, wordmark->width(), wordmark->height()));
        const QColor ink = run.page.skin().color().value(QStringLiteral("text")).value<QColor>();
        // The wordmark's top left corner serves as the ground sample, which relies on no letter
        // covering that pixel.
        const QRgb ground = shot.pixel(int(place.left() * ratio), int(place.top() * ratio));
        int inked = 0;
        for (int y = int(place.top() * ratio); y < int(place.bottom() * ratio); ++y) {
            for (int x = int(place.left() * ratio); x < int(place.right() * ratio); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                // A pixel equally far from both colours counts as ground.
                inked += colourDistance(pixel, ink) < colourDistance(pixel, QColor(ground)) ? 1 : 0;
            }
        }
        // At a ratio of 1 the loops visit 267 x 30 = 8010 pixels, so about 2.5 % of them must be
        // inked.
        EXPECT_GT(inked, 200) << "pixels nearer the text colour than the ground";
    });
}

TEST(AdvancedPage, OnAShortScreenThePageScrollsInsideTheRoom)
{
    runAdvanced("winui", [](AdvancedRun& run) {
        // Published before the window opens, so the first placement already has the short room to
        // work with. It stays in scope until the scenario ends.
        const PublishedWorkArea area(QRect(0, 0, 1280, 420));
        ASSERT_TRUE(area.published());
        QQuickWindow* window = run.open();
        ASSERT_NE(window, nullptr);
        // QRect::bottom() is top + height - 1, so a frame that ends flush with the 420 high area
        // gives 419 and passes.
        ASSERT_TRUE(serveUntil([window] { return windowFrame(window).bottom() < 420; }, 5000))
            << windowFrame(window).height();
        EXPECT_EQ(window->height() % 4, 0) << window->height();

        QQuickItem* scroller = AdvancedRun::named("scroller");
        ASSERT_NE(scroller, nullptr);
        QQuickItem* flickable = scroller->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flickable, nullptr);
        EXPECT_GT(flickable->property("contentHeight").toReal(), flickable->height());

        // A notch down scrolls by lines, not by a flick.
        const QPointF inside = flickable->mapToScene(QPointF(flickable->width() / 2, 20));
        // An angle delta of 120 is one notch of a common wheel, and the negative sign turns it
        // down.
        QWheelEvent wheel(inside, window->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so contentY is read at once, with no wait for an
        // animation.
        QCoreApplication::sendEvent(window, &wheel);
        EXPECT_GT(flickable->property("contentY").toReal(), 0);
        EXPECT_FALSE(flickable->property("interactive").toBool());
    });
}

TEST(AdvancedPage, CompatibilityModeRevealsItsRowsBeforeApply)
{
    runAdvanced("winui", [](AdvancedRun& run) {
        ASSERT_NE(run.open(), nullptr);
        const char* const revealed[] = {"adv.trellJpg", "adv.swapModifiers", "adv.clipboard",
                                        "adv.stickyKeys", "adv.fineScrolling",
                                        "adv.scrollInvertX", "adv.scrollInvertY"};
        QQuickItem* colorMode = AdvancedRun::named("colorMode");
        ASSERT_NE(colorMode, nullptr);
        // The rows are looked up while hidden, but shows() is also false for an id that isn't
        // found. Only the second loop proves that each one exists.
        for (const char* id : revealed)
            EXPECT_FALSE(AdvancedRun::shows(id)) << id;
        EXPECT_FALSE(colorMode->isVisible());

        AdvancedRun::flip("adv.compatibilityMode");
        for (const char* id : revealed)
            EXPECT_TRUE(AdvancedRun::shows(id)) << id;
        EXPECT_TRUE(colorMode->isVisible());
        EXPECT_FALSE(run.tray.compatibilityMode()) << "nothing applied yet";
    });
}

TEST(AdvancedPage, ApplyClosesAndHandsTheEditsToTheController)
{
    runAdvanced("winui", [](AdvancedRun& run) {
        // Set before Apply, so that the new settings meet a running server and the restart request
        // can be counted.
        run.tray.setState(Tray::Running);
        QSignalSpy restarts(&run.tray, &Tray::reqRestart);
        ASSERT_NE(run.open(), nullptr);
        ASSERT_TRUE(run.editByHand());
        AdvancedRun::click(run.applyButton());
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_TRUE(run.tray.crosshair());
        EXPECT_TRUE(run.tray.forceRichCursor());
        EXPECT_EQ(run.tray.port(), 5990);
        EXPECT_EQ(restarts.count(), 1);
        const QStringList arguments = run.tray.serverArguments(QStringLiteral("ipc"));
        // If "-p" were missing, indexOf would give -1 and the value read would be argument 0, so
        // the comparison with 5990 would still be made against a real argument.
        EXPECT_EQ(arguments.value(arguments.indexOf(QStringLiteral("-p")) + 1), QStringLiteral("5990"))
            << "the restarted server's command line";

        // Carries out pending deleteLater calls before reopening. The lookups take the first
        // window named "advanced", which could otherwise be the closed one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(run.open(), nullptr);
        QQuickItem* crosshair = run.crosshairControl();
        QQuickItem* port = AdvancedRun::named("port");
        ASSERT_TRUE(crosshair && port);
        EXPECT_TRUE(crosshair->property("on").toBool());
        EXPECT_EQ(port->property("text").toString(), QStringLiteral("5990"));
    });
}

TEST(AdvancedPage, TheWarningShowsWhileClientsAreConnected)
{
    runAdvanced("winui", [](AdvancedRun& run) {
        ASSERT_NE(run.open(), nullptr);
        QQuickItem* warning = AdvancedRun::named("warning");
        ASSERT_NE(warning, nullptr);
        EXPECT_FALSE(warning->isVisible());
        EXPECT_EQ(warning->property("text").toString(),
                  QStringLiteral("Applying changes will restart screen sharing and close active "
                                 "connections."));
        // The window stays open through both changes, so the same item has to follow the client
        // count from 0 to 1 and back.
        run.tray.setClients(1);
        EXPECT_TRUE(warning->isVisible());
        run.tray.setClients(0);
        EXPECT_FALSE(warning->isVisible());
    });
}

} // namespace
} // namespace Vonari::AdvancedPageTest
