/*
 * Loads Stage.qml over a TrayStage::Picker and follows a pick the whole way: a click on a row
 * reaches the picker, which stages the scenario on the controller, emits currentChanged and, for a
 * scenario drawn in the menu, calls the menu opener it was given. The fixture builds controller,
 * picker, QML engine and window anew for each test. The last test drives pickers without QML, for
 * calls that no click can make.
 */
#include "StagedTray.h"

#include "diagnostics/TrayStagePicker.h"
#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

// The stage window drawn from its own QML over a picker and a wired controller, tapped as a
// person would tap it.

namespace Vonari {
namespace {

// Must equal the highlight colour in the QML. The test for no highlight only compares for
// difference and would still pass if the two drifted apart; the tap test, which waits for
// equality, would fail.
const QColor kPickedRow(QStringLiteral("#2d4f7c"));

class StagePickerTest : public testing::Test
{
protected:
    // The picker is made known as "stage" before the load, because the QML's bindings look it up
    // as they are created. A failed load leaves window null, and a constructor cannot hold a fatal
    // assertion, so each test checks window first.
    StagePickerTest()
    {
        engine.rootContext()->setContextProperty(QStringLiteral("stage"), &picker);
        engine.load(QUrl(QStringLiteral("qrc:/qml/Stage.qml")));
        window = engine.rootObjects().isEmpty()
                   ? nullptr
                   : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    }

    // A delegate has no QObject parent: it is found among the visual children.
    QQuickItem* row(int index) const
    {
        return ComponentWindow::visualItem(window->contentItem(), QStringLiteral("row%1").arg(index));
    }

    // Taps the middle of the row, once the window shows it.
    void tapRow(int index)
    {
        // The assertion below leaves only this helper when it fails; the calling test goes on to
        // its own checks.
        QQuickItem* item = row(index);
        ASSERT_NE(item, nullptr);
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, middle.toPoint());
    }

    // The order of these members matters. The picker needs the stage and counts in menuOpenings,
    // and the engine's QML uses the picker through a plain pointer. Destruction runs in reverse,
    // so the engine goes before the picker and the picker before the controller.
    StagedTray staged;
    int menuOpenings = 0;
    TrayStage::Picker picker{staged.stage(), [this] { ++menuOpenings; }, nullptr};
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};

TEST_F(StagePickerTest, OpensWithEveryRowAndNoneHighlighted)
{
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(ComponentWindow::nextFrame(window).isNull());
    EXPECT_EQ(window->title(), QStringLiteral("Tray stage"));
    EXPECT_EQ(window->width(), 340);
    EXPECT_EQ(window->position(), QPoint(40, 80));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("scenarios"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 22);
    // The window is 60 taller than the list's content, up to a limit: a content height of 500
    // gives 560, and from 700 on it stays at 760.
    EXPECT_EQ(window->height(), qMin(760, 60 + qRound(list->property("contentHeight").toReal())));
    EXPECT_EQ(picker.current(), -1);
    ASSERT_NE(row(0), nullptr);
    for (int index = 0; row(index) != nullptr; ++index)
        EXPECT_NE(row(index)->property("color").value<QColor>(), kPickedRow) << index;
    EXPECT_EQ(picker.names().size(), 22);
    EXPECT_EQ(picker.notes().first(), QStringLiteral("Running, nothing connected. The baseline."));
}

TEST_F(StagePickerTest, TapStagesTheRowAndReopensTheMenu)
{
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(ComponentWindow::nextFrame(window).isNull());
    QSignalSpy picks(&picker, &TrayStage::Picker::currentChanged);
    tapRow(1);
    EXPECT_EQ(picks.size(), 1);
    EXPECT_EQ(picker.current(), 1);
    EXPECT_EQ(staged.tray().clients(), 1);
    EXPECT_EQ(menuOpenings, 1);
    EXPECT_TRUE(serveUntil([&] { return row(1)->property("color").value<QColor>() == kPickedRow; }));

    // The same row again replays the scenario over whatever changed since.
    staged.host().feedLine(QStringLiteral("CLIENT_CONNECTED 3"));
    // currentChanged is emitted although current() stays at 1, so the signal marks a pick and not
    // only a change of row.
    tapRow(1);
    EXPECT_EQ(picks.size(), 2);
    EXPECT_EQ(staged.tray().clients(), 1);
    EXPECT_EQ(menuOpenings, 2);
    picker.again();
    EXPECT_EQ(picks.size(), 3);
    EXPECT_EQ(menuOpenings, 3);
}

TEST_F(StagePickerTest, OwnWindowRowShowsItsWindowWithoutTheMenu)
{
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(ComponentWindow::nextFrame(window).isNull());
    tapRow(12);
    EXPECT_EQ(picker.current(), 12);
    EXPECT_TRUE(staged.tray().portConflictShow());
    EXPECT_EQ(menuOpenings, 0);
    // A menu scenario after an own window: it must hide that window and make the first call to the
    // menu opener.
    tapRow(0);
    EXPECT_FALSE(staged.tray().portConflictShow());
    EXPECT_EQ(menuOpenings, 1);
}

TEST(StagePickerBareTest, NothingBeforeTheFirstPickOrOutOfRange)
{
    StagedTray staged;
    int menuOpenings = 0;
    TrayStage::Picker picker(staged.stage(), [&] { ++menuOpenings; }, nullptr);
    QSignalSpy picks(&picker, &TrayStage::Picker::currentChanged);
    picker.again();
    picker.pick(-1);
    picker.pick(22);
    EXPECT_EQ(picks.size(), 0);
    EXPECT_EQ(picker.current(), -1);
    EXPECT_EQ(menuOpenings, 0);
    // Without a way to open the menu, a pick still stages.
    TrayStage::Picker mute(staged.stage(), {}, nullptr);
    // Index 4 is the one scenario with two clients, so the 2 below proves that this pick was
    // staged.
    mute.pick(4);
    EXPECT_EQ(staged.tray().clients(), 2);
}

} // namespace
} // namespace Vonari
