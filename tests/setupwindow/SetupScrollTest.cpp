#include "SetupWindowHarness.h"

#include "support/LogLines.h"

#include <QQuickItem>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

// A panel taller than its window scrolls: it glides to the step the flow is on, a hand on the
// wheel holds it until the flow moves on, and a change of height keeps it in range.

namespace Vonari::SetupScrollTest {

using SetupHarness::kPatienceMs;
using SetupHarness::Options;
using SetupHarness::SetupWindow;

constexpr int kShortHeight = 420;
constexpr int kTallHeight = 1400;

Options previewAt(int phase)
{
    Options options;
    options.preview = true;
    options.phase = phase;
    return options;
}

bool atWantedPosition(const SetupWindow& setup)
{
    return std::abs(setup.scrollPosition() - setup.value("wantedScroll").toReal()) < 0.5;
}

bool resize(SetupWindow& setup, int height)
{
    setup.window()->setHeight(height);
    return serveUntil([&] { return setup.value("height").toInt() == height; }, kPatienceMs);
}

void turnWheel(QQuickWindow* window, int angle)
{
    const QPointF at(window->width() - 150, window->height() / 2.0);
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

// The last report the window wrote.
QString lastView(const LogLines& log)
{
    const QStringList lines = log.texts();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const qsizetype at = lines[i].indexOf(QStringLiteral("SETUP_VIEW "));
        // The log adds where in the window's file the line was written.
        if (at >= 0)
            return lines[i].mid(at).section(QStringLiteral(" [qrc:"), 0, 0);
    }
    return {};
}

// The texts of the items under the item that show something with the phase count in it, and
// whether each is shown cut.
QList<std::pair<QString, bool>> phaseCounts(QQuickItem* item)
{
    QList<std::pair<QString, bool>> found;
    const QString text = item->property("text").toString();
    if (text.contains(QStringLiteral("/14)")))
        found.append({text, item->property("truncated").toBool()});
    for (QQuickItem* child : item->childItems())
        found += phaseCounts(child);
    return found;
}

// The preview's bar names the phase and counts it: however long the phase's name, the count is
// shown whole.
TEST(SetupScroll, ThePreviewBarShowsEveryPhasesCountWhole)
{
    for (int phase = Tray::PhaseConnecting; phase <= Tray::PhaseComplete; ++phase) {
        SCOPED_TRACE(phase);
        SetupWindow setup(previewAt(phase));
        ASSERT_NE(setup.window(), nullptr);
        const QList<std::pair<QString, bool>> counts = phaseCounts(setup.window()->contentItem());
        ASSERT_EQ(counts.size(), 1);
        EXPECT_TRUE(counts.front().first.endsWith(QStringLiteral("(%1/14)").arg(phase)))
            << counts.front().first.toStdString();
        EXPECT_FALSE(counts.front().second) << counts.front().first.toStdString();
    }
}

TEST(SetupScroll, GlidesToTheFocusedStepAndHoldsWhileScrolledByHand)
{
    SetupWindow setup(previewAt(Tray::PhaseDirect));
    ASSERT_NE(setup.window(), nullptr);
    ASSERT_TRUE(resize(setup, kShortHeight));
    // The content's height follows the window's on a later polish.
    ASSERT_TRUE(serveUntil([&] { return setup.value("overflowing").toBool(); }, kPatienceMs));
    ASSERT_TRUE(serveUntil([&] { return setup.scrollPosition() > 0 && atWantedPosition(setup); },
                           kPatienceMs));
    // The direct step ends in view, with the lead below it.
    QQuickItem* step = setup.stepTitled(QStringLiteral("Direct Screen Access"));
    ASSERT_NE(step, nullptr);
    const qreal stepBottom
        = step->mapToItem(setup.window()->contentItem(), QPointF(0, step->height())).y();
    EXPECT_LE(stepBottom, setup.value("floor").toReal() - 19.5);

    // The wheel takes over: a change of the wanted position does not move the panel.
    turnWheel(setup.window(), 120);
    const qreal byHand = setup.scrollPosition();
    const qreal wanted = setup.value("wantedScroll").toReal();
    EXPECT_LT(byHand, wanted);
    ASSERT_TRUE(resize(setup, kShortHeight - 40));
    ASSERT_TRUE(serveUntil([&] { return setup.value("wantedScroll").toReal() != wanted; },
                           kPatienceMs));
    const auto* glide = setup.window()->findChild<QObject*>(QStringLiteral("scrollGlide"));
    ASSERT_NE(glide, nullptr);
    EXPECT_FALSE(glide->property("running").toBool());
    EXPECT_EQ(setup.scrollPosition(), byHand);

    // The flow moves on: the panel follows again.
    setup.tray().setSetupPhase(Tray::PhaseDirectBusy);
    ASSERT_TRUE(serveUntil(
        [&] { return atWantedPosition(setup) && setup.scrollPosition() != byHand; }, kPatienceMs));
}

// The mist behind the close button shows only while the content is scrolled away from the top.
TEST(SetupScroll, TheCloseButtonsMistShowsOnceTheContentHasScrolled)
{
    SetupWindow setup(previewAt(Tray::PhaseComplete));
    ASSERT_NE(setup.window(), nullptr);
    auto* mist = setup.window()->findChild<QQuickItem*>(QStringLiteral("closeMist"));
    ASSERT_NE(mist, nullptr);
    EXPECT_EQ(mist->opacity(), 0);
    ASSERT_TRUE(resize(setup, kShortHeight));
    ASSERT_TRUE(serveUntil([&] { return setup.scrollPosition() > 4 && atWantedPosition(setup); },
                           kPatienceMs));
    EXPECT_TRUE(serveUntil([&] { return mist->opacity() == 1; }, kPatienceMs));
    for (int notch = 0; notch < 10 && setup.scrollPosition() > 0; ++notch)
        turnWheel(setup.window(), 120);
    ASSERT_EQ(setup.scrollPosition(), 0);
    EXPECT_TRUE(serveUntil([&] { return mist->opacity() == 0; }, kPatienceMs));
}

TEST(SetupScroll, StaysInRangeAndOffersThePanelOnlyWhileItOverflows)
{
    const LogLines log;
    SetupWindow setup(previewAt(Tray::PhaseComplete));
    ASSERT_NE(setup.window(), nullptr);
    ASSERT_TRUE(resize(setup, kShortHeight));
    ASSERT_TRUE(serveUntil([&] { return setup.scrollPosition() > 0 && atWantedPosition(setup); },
                           kPatienceMs));
    ASSERT_TRUE(serveUntil([&] { return lastView(log).contains(QStringLiteral(" overflow=1 ")); },
                           kPatienceMs));
    const QString panel = QStringLiteral(" | panel %1 0 380 %2")
                              .arg(setup.window()->width() - 380)
                              .arg(kShortHeight);
    EXPECT_TRUE(lastView(log).endsWith(panel)) << lastView(log).toStdString();

    // Scrolled by hand to the end, then a taller window: the position comes back into range.
    for (int notch = 0; notch < 3; ++notch)
        turnWheel(setup.window(), -120);
    ASSERT_EQ(setup.scrollPosition(), setup.value("maximumScroll").toReal());
    ASSERT_TRUE(resize(setup, kShortHeight + 100));
    EXPECT_TRUE(
        serveUntil([&] { return setup.scrollPosition() == setup.value("maximumScroll").toReal(); },
                   kPatienceMs))
        << setup.scrollPosition() << " " << setup.value("maximumScroll").toReal();
    ASSERT_TRUE(resize(setup, kTallHeight));
    EXPECT_TRUE(serveUntil([&] { return setup.scrollPosition() == 0; }, kPatienceMs));
    ASSERT_TRUE(serveUntil([&] { return lastView(log).contains(QStringLiteral(" overflow=0 ")); },
                           kPatienceMs));
    EXPECT_FALSE(lastView(log).contains(QStringLiteral("| panel "))) << lastView(log).toStdString();
    EXPECT_TRUE(lastView(log).contains(QStringLiteral(" scroll=0 max=0 ")));
}

} // namespace Vonari::SetupScrollTest
