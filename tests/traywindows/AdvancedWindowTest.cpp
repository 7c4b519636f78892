/*
 * Shows and hides the Advanced window through the inherited tray controller and checks what is
 * built, what is logged and what is deleted. The fixture lends the controller its own QML engine,
 * and windows are then looked up by object name among all those of the application. Hiding deletes
 * later rather than at once, so the tests flush the deferred deletes before they ask whether an
 * object is gone.
 */
#include "WindowsTray.h"

#include "diagnostics/Watcher.h"
#include "support/LogLines.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlFileSelector>
#include <QWindow>

#include <gtest/gtest.h>

// The Advanced window the controller builds from "qrc:/qml/Advanced.qml", here the test's own
// stand-in, and its broken twin under the file selector "+broken".

namespace Vonari {
namespace {

class AdvancedWindowTest : public WindowsTrayTest
{
protected:
    AdvancedWindowTest() { tray.setEngine(&engine); }

    QList<QWindow*> advancedWindows() const
    {
        QList<QWindow*> found;
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->objectName() == QStringLiteral("advanced"))
                found << window;
        }
        return found;
    }

    // deleteLater only posts an event; asking for that event type by name delivers it here without
    // an event loop, and the null receiver means for every object.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QQmlApplicationEngine engine;
};

TEST_F(AdvancedWindowTest, ShowingBuildsOneWatchedWindowAndHidingDropsIt)
{
    tray.setAdvShow(true);
    // The repeated show must reuse the first window, hence the count of one below.
    tray.setAdvShow(true);
    const QList<QWindow*> built = advancedWindows();
    ASSERT_EQ(built.size(), 1);
    // A QPointer turns null when its object is deleted, which is what the checks after hiding
    // read.
    QPointer<QWindow> window = built.front();
    EXPECT_EQ(windowLabel(window), QStringLiteral("advanced")) << "the watcher's name, not the title";
    EXPECT_EQ(window->title(), QStringLiteral("Stand-in options"));
    QPointer<QQmlComponent> component = tray.findChild<QQmlComponent*>();
    ASSERT_TRUE(component);

    tray.setAdvShow(false);
    EXPECT_EQ(tray.advShow(), 0);
    runDeferredDeletes();
    EXPECT_FALSE(window);
    EXPECT_FALSE(component);

    tray.setAdvShow(true);
    EXPECT_EQ(advancedWindows().size(), 1) << "built afresh";
}

TEST_F(AdvancedWindowTest, ABrokenFileIsReportedAndItsComponentDropped)
{
    // The selector must be in place before the show, because it redirects the file's URL as the
    // engine loads it.
    auto* selector = new QQmlFileSelector(&engine, &engine);
    selector->setExtraSelectors({QStringLiteral("broken")});
    const LogLines log;
    tray.setAdvShow(true);
    EXPECT_EQ(tray.advShow(), 1);
    EXPECT_TRUE(advancedWindows().isEmpty());
    const QStringList lines = log.texts().filter(QStringLiteral("could not build the Advanced window: "));
    ASSERT_EQ(lines.size(), 1) << log.texts().join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().startsWith(
        LogLines::line(TrayLog::Error, "tray", QStringLiteral("could not build the Advanced window: "))))
        << lines.front().toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("NoSuchPart"))) << lines.front().toStdString();
    runDeferredDeletes();
    EXPECT_EQ(tray.findChild<QQmlComponent*>(), nullptr);

    // A later try goes through the same steps again.
    tray.setAdvShow(true);
    // The flag was still 1 from the failed try, so setting it again builds again even without a
    // hide between.
    EXPECT_EQ(log.texts().filter(QStringLiteral("could not build the Advanced window: ")).size(), 2);
}

} // namespace
} // namespace Vonari
