#include "GuideChecks.h"

#include "support/ComponentWindow.h"
#include "support/LogLines.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// The guide overlay under a recording controller: how it looks for the icon, its timeline run
// to the end at a quicker pace, and what it draws.

namespace Vonari {
namespace {

// The controller's guide services as the overlay calls them, published as "backend": each call
// is logged, with the time since the recorder was made; getIconX answers from a list, the last
// answer repeating.
class RecordingGuideBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool rememberIconPos MEMBER rememberIconPos CONSTANT)
    Q_PROPERTY(bool debugGuideOnly MEMBER debugGuideOnly CONSTANT)

public:
    bool rememberIconPos = false;
    bool debugGuideOnly = false;
    std::vector<int> iconXs = {-1};
    std::vector<bool> suspects = {false};
    QStringList calls;
    std::vector<qint64> times;

    RecordingGuideBackend() { m_clock.start(); }

    qint64 timeOf(const QString& call) const
    {
        const qsizetype at = calls.indexOf(call);
        return at < 0 ? -1 : times[size_t(at)];
    }

    Q_INVOKABLE void styleGuide(QObject* window)
    {
        note(QStringLiteral("styleGuide ") + (qobject_cast<QWindow*>(window) ? "window" : "other"));
    }
    Q_INVOKABLE int getIconX()
    {
        note(QStringLiteral("getIconX"));
        return answer(iconXs, m_iconAnswers);
    }
    Q_INVOKABLE bool isIconSuspect()
    {
        note(QStringLiteral("isIconSuspect"));
        return answer(suspects, m_suspectAnswers);
    }
    Q_INVOKABLE void fixIconPosition() { note(QStringLiteral("fixIconPosition")); }
    Q_INVOKABLE void showIconHiddenAlert() { note(QStringLiteral("showIconHiddenAlert")); }
    Q_INVOKABLE void hideGuide() { note(QStringLiteral("hideGuide")); }

private:
    template <typename T>
    static T answer(const std::vector<T>& answers, size_t& given)
    {
        const T value = given < answers.size() ? answers[given] : answers.back();
        ++given;
        return value;
    }

    void note(const QString& call)
    {
        calls << call;
        times.push_back(m_clock.elapsed());
    }

    QElapsedTimer m_clock;
    size_t m_iconAnswers = 0;
    size_t m_suspectAnswers = 0;
};


bool drawsNothing(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

class GuideWindowTest : public testing::Test
{
protected:
    GuideWindowTest() { page.publish(QStringLiteral("backend"), &backend); }

    // The overlay, loaded; null when it would not load.
    QQuickWindow* load()
    {
        const QString problems = page.load(kQuickGuide);
        EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
        return page.window();
    }

    // A frame of the overlay with its arrow drawn, the timeline held still meanwhile so that the
    // frame comes before the erasing.
    QImage grabDrawn(QQuickWindow* guide) { return grabGuideDrawn(guide, kGuideWindowWaitMs); }

    bool waitForHide()
    {
        return serveUntil([&] { return backend.calls.contains(QStringLiteral("hideGuide")); },
                          kGuideWindowWaitMs);
    }

    RecordingGuideBackend backend;
    ComponentWindow page{QStringLiteral("mac"), false};
};

// Without an icon the overlay asks to have it fixed, looks again half a second later and, still
// without one, says the icon is hidden and closes, having drawn nothing.
TEST_F(GuideWindowTest, WithoutAnIconItLooksAgainAndClosesWithoutDrawing)
{
    QQuickWindow* guide = load();
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(waitForHide()) << backend.calls.join(u',').toStdString();
    EXPECT_EQ(backend.calls, (QStringList{"styleGuide window", "getIconX", "fixIconPosition",
                                          "getIconX", "showIconHiddenAlert", "hideGuide"}));
    // Half a second later, give or take the animation clock's last tick, which starts the wait.
    EXPECT_GE(backend.times[3] - backend.timeOf(QStringLiteral("fixIconPosition")), 450);
    EXPECT_FALSE(guide->property("running").toBool());
    EXPECT_EQ(guide->opacity(), 0);
    // Its own size, since the recorder places nothing.
    EXPECT_EQ(guide->size(), QSize(800, 800));
    EXPECT_TRUE(drawsNothing(ComponentWindow::nextFrame(guide)));
}

// An icon that is suspect at first but found on the second look is pointed at.
TEST_F(GuideWindowTest, AnIconFoundOnTheSecondLookIsPointedAt)
{
    backend.iconXs = {640};
    backend.suspects = {true, false};
    QQuickWindow* guide = load();
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(serveUntil([&] { return guide->property("running").toBool(); }))
        << backend.calls.join(u',').toStdString();
    EXPECT_EQ(backend.calls, (QStringList{"styleGuide window", "getIconX", "isIconSuspect",
                                          "fixIconPosition", "getIconX", "isIconSuspect"}));
    EXPECT_EQ(guideNumber(guide, "iconX"), 640);
}

// With the icon's position remembered the overlay runs even without an icon, the arrow at x 0.
TEST_F(GuideWindowTest, RememberingTheIconsPositionRunsTheArrowAtTheLeftEdge)
{
    backend.rememberIconPos = true;
    QQuickWindow* guide = load();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(backend.calls, (QStringList{"styleGuide window", "getIconX"}));
    EXPECT_TRUE(guide->property("running").toBool());
    EXPECT_EQ(guideNumber(guide, "iconX"), 0);
    const QImage frame = grabDrawn(guide);
    EXPECT_GT(arrowLightWithin(frame, QRect(0, 0, 4, 30)), 10);
}

// With an icon the whole timeline runs by itself to hideGuide, and while the arrow holds still
// its light stands above the icon's x and nowhere far from it.
TEST_F(GuideWindowTest, WithAnIconTheTimelineRunsToItsEndAndPointsAtTheIcon)
{
    backend.iconXs = {520};
    QQuickWindow* guide = load();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(backend.calls, (QStringList{"styleGuide window", "getIconX", "isIconSuspect"}));
    const QImage frame = grabDrawn(guide);
    EXPECT_EQ(guide->opacity(), 1);
    EXPECT_GT(arrowLightWithin(frame, QRect(518, 2, 5, 20)), 10);
    EXPECT_EQ(arrowLightWithin(frame, QRect(0, 0, 300, frame.height())), 0);
    EXPECT_EQ(arrowLightWithin(frame, QRect(700, 0, 100, frame.height())), 0);

    ASSERT_TRUE(waitForHide()) << backend.calls.join(u',').toStdString();
    EXPECT_EQ(backend.calls.count(QStringLiteral("hideGuide")), 1);
    EXPECT_EQ(guideNumber(guide, "erase"), 1);
    EXPECT_EQ(guide->opacity(), 0);
    EXPECT_FALSE(guide->property("running").toBool());
}

// The debug mode says what it found and points 60 px from the right edge when there is no icon.
TEST_F(GuideWindowTest, TheDebugModeSaysWhatItFoundAndPointsNearTheRightEdge)
{
    backend.debugGuideOnly = true;
    const LogLines log;
    QQuickWindow* guide = load();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(backend.calls, (QStringList{"styleGuide window", "getIconX", "isIconSuspect"}));
    bool said = false;
    for (const QString& line : log.texts())
        said = said || line.contains(QStringLiteral("[guide] debug show ix=-1 suspect=false"));
    EXPECT_TRUE(said) << log.texts().join(u'\n').toStdString();
    EXPECT_EQ(guideNumber(guide, "iconX"), guide->width() - 60);
    const QImage frame = grabDrawn(guide);
    EXPECT_GT(arrowLightWithin(frame, QRect(guide->width() - 62, 2, 5, 20)), 10);
}

// The overlay lets the focus stay where it is, from its start to its end, and lets input
// through.
TEST_F(GuideWindowTest, ItNeverTakesTheFocus)
{
    QRasterWindow focused;
    focused.resize(200, 100);
    focused.show();
    focused.requestActivate();
    ASSERT_TRUE(serveUntil([&] { return QGuiApplication::focusWindow() == &focused; }));

    backend.iconXs = {400};
    QQuickWindow* guide = load();
    ASSERT_NE(guide, nullptr);
    constexpr Qt::WindowType kOverlayFlags[] = {
        Qt::CustomizeWindowHint,   Qt::BypassWindowManagerHint, Qt::ToolTip,
        Qt::FramelessWindowHint,   Qt::NoDropShadowWindowHint,  Qt::WindowStaysOnTopHint,
        Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput};
    for (const Qt::WindowType flag : kOverlayFlags)
        EXPECT_TRUE(guide->flags().testFlag(flag)) << std::hex << flag;
    bool keptFocus = true;
    const bool hidden = serveUntil(
        [&] {
            keptFocus = keptFocus && QGuiApplication::focusWindow() == &focused;
            return backend.calls.contains(QStringLiteral("hideGuide"));
        },
        kGuideWindowWaitMs);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(keptFocus);
}

} // namespace
} // namespace Vonari

#include "GuideWindowTest.moc"
