#include "SetupWindowHarness.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

// The completion hold: the flow ends only after the hold and once every picture of the sweep and
// the guide has settled, so that the exit never meets an undecoded picture and never waits for
// one that cannot come.

namespace Vonari::SetupCompletionTest {

using SetupHarness::kPatienceMs;
using SetupHarness::Options;
using SetupHarness::SetupWindow;

constexpr int kShortHoldMs = 50;
const QString kWaitingLine = QStringLiteral("[setup] waiting for exit assets: ");

Options completingAt(QMap<QString, QUrl> redirects = {})
{
    Options options;
    options.requirements = 1;
    options.phase = Tray::PhaseComplete;
    options.redirects = std::move(redirects);
    return options;
}

qsizetype linesHolding(const LogLines& log, const QString& text)
{
    return log.texts().filter(text).size();
}

TEST(SetupCompletion, CompletesOnlyAfterTheHoldOnceThePicturesAreReady)
{
    SetupWindow setup(completingAt());
    ASSERT_NE(setup.window(), nullptr);
    setup.set("completionHoldMs", 600000);
    ASSERT_TRUE(serveUntil(
        [&] { return setup.sweep() != nullptr && setup.sweep()->property("allReady").toBool(); },
        kPatienceMs));
    ASSERT_TRUE(setup.waitForIntro());
    // Everything is ready, but the hold has not passed.
    EXPECT_FALSE(setup.value("holdDone").toBool());
    EXPECT_EQ(setup.tray().setupPhase(), Tray::PhaseComplete);

    setup.set("completionHoldMs", kShortHoldMs);
    ASSERT_TRUE(
        serveUntil([&] { return setup.tray().setupPhase() == Tray::PhaseNone; }, kPatienceMs));
    // The panel leaves with the sweep, which is let go once the exit has run.
    EXPECT_TRUE(setup.value("exitRunning").toBool());
    ASSERT_TRUE(serveUntil([&] { return !setup.window()->isVisible(); }, kPatienceMs));
    EXPECT_FALSE(setup.value("sweepRequested").toBool());
}

TEST(SetupCompletion, WaitsWhileAPictureIsStillDecoding)
{
    const LogLines log;
    SetupWindow setup(completingAt({{QStringLiteral("setup-swoosh-back-50.png"),
                                     QUrl(QStringLiteral("image://held/back50"))}}));
    ASSERT_NE(setup.window(), nullptr);
    setup.set("completionHoldMs", kShortHoldMs);
    ASSERT_TRUE(serveUntil([&] { return setup.value("holdDone").toBool(); }, kPatienceMs));
    ASSERT_TRUE(serveUntil([&] { return linesHolding(log, kWaitingLine) > 0; }, kPatienceMs));
    EXPECT_EQ(linesHolding(log, kWaitingLine + QStringLiteral("main=1,back25=1,back50=2,")), 1)
        << log.texts().join(u'\n').toStdString();
    EXPECT_EQ(setup.tray().setupPhase(), Tray::PhaseComplete);

    ASSERT_GT(setup.held().requests(), 0);
    setup.held().releaseAll();
    ASSERT_TRUE(
        serveUntil([&] { return setup.tray().setupPhase() == Tray::PhaseNone; }, kPatienceMs))
        << setup.sweep()->property("statusSummary").toString().toStdString();
}

// How many of the guide's pictures the sweep holds.
int guidePicturesHeld(const SetupWindow& setup)
{
    const auto* pictures = setup.sweep()->findChild<QObject*>(QStringLiteral("guidePictures"));
    return pictures != nullptr ? pictures->property("count").toInt() : -1;
}

bool sweepPictureReady(const SetupWindow& setup, const char* name)
{
    const auto* picture = setup.sweep()->findChild<QQuickItem*>(QString::fromLatin1(name));
    return picture != nullptr && picture->property("status").toInt() == 1;
}

TEST(SetupCompletion, AsksForTheGuidesPicturesOnlyOnceTheSweepsOwnAreIn)
{
    SetupWindow setup(
        completingAt({{QStringLiteral("setup-swoosh-back-50.png"),
                       QUrl(QStringLiteral("image://held/back50"))},
                      {QStringLiteral("guide-ember.png"), QUrl(QStringLiteral("image://held/ember"))}}));
    ASSERT_NE(setup.window(), nullptr);
    setup.set("completionHoldMs", 600000);
    ASSERT_TRUE(serveUntil(
        [&] {
            return setup.sweep() != nullptr && setup.held().requests() > 0
                   && sweepPictureReady(setup, "main") && sweepPictureReady(setup, "back25")
                   && sweepPictureReady(setup, "back75") && sweepPictureReady(setup, "back100");
        },
        kPatienceMs));
    EXPECT_EQ(guidePicturesHeld(setup), 0);
    EXPECT_EQ(setup.held().requests(), 1) << "only the sweep's own picture waits";

    setup.held().releaseAll();
    ASSERT_TRUE(serveUntil([&] { return setup.held().requests() == 2; }, kPatienceMs))
        << "the guide's pictures follow the sweep's";
    EXPECT_EQ(guidePicturesHeld(setup), 13);
    EXPECT_FALSE(setup.sweep()->property("guideReady").toBool());
    setup.held().releaseAll();
    EXPECT_TRUE(serveUntil([&] { return setup.sweep()->property("allReady").toBool(); },
                           kPatienceMs));
}

// The flow may end before the guide's pictures are in: the sweep is let go as soon as they are,
// not only when the release timer runs out.
TEST(SetupCompletion, LetsTheSweepGoOnceTheGuidesPicturesAreInAfterTheExit)
{
    SetupWindow setup(completingAt(
        {{QStringLiteral("guide-ember.png"), QUrl(QStringLiteral("image://held/ember"))}}));
    ASSERT_NE(setup.window(), nullptr);
    setup.set("completionHoldMs", 600000);
    setup.set("guideReleaseMs", 600000);
    ASSERT_TRUE(serveUntil(
        [&] { return setup.sweep() != nullptr && setup.held().requests() == 1; }, kPatienceMs));
    ASSERT_TRUE(setup.waitForIntro());
    setup.tray().completeSetup();
    ASSERT_TRUE(setup.value("exitRunning").toBool());
    ASSERT_TRUE(serveUntil([&] { return !setup.window()->isVisible(); }, kPatienceMs));
    EXPECT_TRUE(setup.value("sweepRequested").toBool()) << "a guide picture is still decoding";

    setup.held().releaseAll();
    EXPECT_TRUE(
        serveUntil([&] { return !setup.value("sweepRequested").toBool(); }, kPatienceMs));
}

// The attempt runs again whenever the sweep's loader or pictures change; once the flow has
// completed, it must not complete it a second time and start the exit over.
TEST(SetupCompletion, CompletesOnlyOnce)
{
    SetupWindow setup(completingAt());
    ASSERT_NE(setup.window(), nullptr);
    setup.set("completionHoldMs", kShortHoldMs);
    ASSERT_TRUE(
        serveUntil([&] { return setup.tray().setupPhase() == Tray::PhaseNone; }, kPatienceMs));
    ASSERT_TRUE(setup.value("exitRunning").toBool());
    ASSERT_NE(setup.sweep(), nullptr);

    int phaseChanges = 0;
    const QObject counting;
    QObject::connect(&setup.tray(), &Tray::setupPhaseChanged, &counting, [&] { ++phaseChanges; });
    ASSERT_TRUE(QMetaObject::invokeMethod(setup.window(), "attemptCompletion"));
    EXPECT_EQ(phaseChanges, 0);
    ASSERT_TRUE(serveUntil([&] { return !setup.window()->isVisible(); }, kPatienceMs));
    EXPECT_EQ(phaseChanges, 0);
}

struct BrokenSweepCase
{
    const char* name;
    const char* brokenFile;
    const char* failureLine;
};

// A picture or the sweep itself that fails will never be ready: the flow completes anyway and
// says once what failed.
TEST(SetupCompletion, APictureOrTheSweepThatFailsDoesNotHoldTheFlow)
{
    const BrokenSweepCase cases[] = {
        {"sweep picture", "setup-swoosh-main.png", "[setup] exit pictures failed: main=3,"},
        {"guide picture", "guide-ember.png", "[setup] exit pictures failed: main=1,"},
        {"sweep file", "SetupSwoosh.qml", "[setup] the exit sweep could not be loaded: "},
    };
    for (const BrokenSweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LogLines log;
        SetupWindow setup(completingAt({{QString::fromLatin1(c.brokenFile),
                                         QUrl(QStringLiteral("qrc:/missing/nothing-here"))}}));
        ASSERT_NE(setup.window(), nullptr);
        setup.set("completionHoldMs", kShortHoldMs);
        ASSERT_TRUE(
            serveUntil([&] { return setup.tray().setupPhase() == Tray::PhaseNone; }, kPatienceMs))
            << log.texts().join(u'\n').toStdString();
        EXPECT_EQ(linesHolding(log, QString::fromLatin1(c.failureLine)), 1)
            << log.texts().join(u'\n').toStdString();
        ASSERT_TRUE(serveUntil([&] { return !setup.window()->isVisible(); }, kPatienceMs));
    }
}

} // namespace Vonari::SetupCompletionTest
