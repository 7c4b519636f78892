#include "SetupWindowHarness.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

// How the window follows the flow's phase: the exit keeps the last step on show, a setup that
// starts again while the window is hidden runs the intro from the start, an exit that begins
// during the intro takes over from it, and the close button quits.

namespace Vonari::SetupPhasesTest {

using SetupHarness::kPatienceMs;
using SetupHarness::Options;
using SetupHarness::SetupWindow;

Options activeAt(int phase)
{
    Options options;
    options.requirements = 1;
    options.phase = phase;
    return options;
}

void clickCentre(QQuickWindow* window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, window->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
}

TEST(SetupPhases, TheExitKeepsTheLastStepAndASetupAfterItStartsAfresh)
{
    SetupWindow setup(activeAt(Tray::PhaseComplete));
    ASSERT_NE(setup.window(), nullptr);
    setup.set("completionHoldMs", 50);
    ASSERT_TRUE(
        serveUntil([&] { return setup.tray().setupPhase() == Tray::PhaseNone; }, kPatienceMs));
    EXPECT_TRUE(setup.value("exitRunning").toBool());
    EXPECT_EQ(setup.value("phase").toInt(), Tray::PhaseComplete) << "the panel leaves as it was";
    ASSERT_TRUE(serveUntil([&] { return !setup.window()->isVisible(); }, kPatienceMs));
    EXPECT_EQ(setup.value("phase").toInt(), Tray::PhaseComplete);

    // The permission is lost again: the hidden window comes back with the intro from the start.
    setup.tray().setSetupPhase(Tray::PhaseConnecting);
    EXPECT_EQ(setup.value("phase").toInt(), Tray::PhaseConnecting);
    EXPECT_TRUE(setup.value("introRunning").toBool());
    EXPECT_EQ(setup.value("backgroundOffset").toReal(), 380);
    EXPECT_EQ(setup.value("backgroundOpacity").toReal(), 0);
    EXPECT_EQ(setup.value("headOpacity").toReal(), 0);
    EXPECT_EQ(setup.scrollPosition(), 0);
    ASSERT_TRUE(serveUntil([&] { return setup.window()->isVisible(); }, kPatienceMs));
    ASSERT_TRUE(setup.waitForIntro());
    EXPECT_EQ(setup.value("backgroundOffset").toReal(), 0);

    int quits = 0;
    const QObject counting;
    QObject::connect(&setup.tray(), &Tray::reqQuit, &counting, [&] { ++quits; });
    auto* close = setup.window()->findChild<QQuickItem*>(QStringLiteral("setupClose"));
    ASSERT_NE(close, nullptr);
    clickCentre(setup.window(), close);
    EXPECT_EQ(quits, 1);
}

TEST(SetupPhases, AnExitDuringTheIntroTakesOverFromIt)
{
    SetupWindow setup(activeAt(Tray::PhaseConnecting));
    ASSERT_NE(setup.window(), nullptr);
    ASSERT_TRUE(setup.value("introRunning").toBool());
    ASSERT_TRUE(serveUntil([&] { return setup.value("backgroundOpacity").toReal() > 0.5; },
                           kPatienceMs));
    ASSERT_TRUE(setup.value("introRunning").toBool()) << "the intro runs for 3300 ms";

    setup.tray().setSetupPhase(Tray::PhaseNone);
    EXPECT_TRUE(setup.value("exitRunning").toBool());
    EXPECT_FALSE(setup.value("introRunning").toBool()) << "one animation drives the values";
    ASSERT_TRUE(serveUntil([&] { return !setup.window()->isVisible(); }, kPatienceMs));
    EXPECT_EQ(setup.value("backgroundOpacity").toReal(), 0);
    EXPECT_EQ(setup.value("headOpacity").toReal(), 0);
}

} // namespace Vonari::SetupPhasesTest
