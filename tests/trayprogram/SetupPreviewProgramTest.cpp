#include "SetupView.h"
#include "TrayRun.h"

#include "support/NotificationAreaHost.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

// The setup window of the real tray in a preview, on an X display with a notification area: its
// reports for every phase, its preview bar clicked as a user clicks it, and its pixels.

namespace Vonari::SetupPreviewProgramTest {

using SetupView::View;

// The controls each phase offers, with every card asked for.
const QStringList kControlsByPhase[] = {
    {},
    {},
    {"s1.action"},
    {"s1.retry"},
    {"s1.continue"},
    {"s2.action"},
    {"s2.retry"},
    {"s2.continue"},
    {"s3.action"},
    {"s3.retry"},
    {"s3.continue"},
    {"port.action", "port.retry"},
    {},
    {"port.continue"},
    {},
};

QStringList expectedNames(const View& view)
{
    QStringList names = kControlsByPhase[view.phase];
    names << QStringLiteral("close") << QStringLiteral("preview.bar");
    if (view.overflow)
        names << QStringLiteral("panel");
    names.sort();
    return names;
}

QRect onScreen(const View& view, const QRect& inWindow)
{
    return inWindow.translated(view.window.topLeft());
}

bool isAmber(const QColor& c)
{
    return c.red() > 150 && c.green() > 80 && c.green() < 170 && c.blue() < 70;
}

bool isOrange(const QColor& c)
{
    return c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 60;
}

// Waits until the area's pixels hold still for a while, the fades and glides over.
QImage settledPicture(const QRect& area)
{
    constexpr int kStillMs = 300;
    QImage still = SetupView::grab(area);
    QElapsedTimer since;
    since.start();
    serveUntil(
        [&] {
            QImage now = SetupView::grab(area);
            if (now != still) {
                still = now;
                since.restart();
            }
            return since.elapsed() >= kStillMs;
        },
        TrayRun::kPatienceMs);
    return still;
}

// The columns of the area that change while the pointer rests at the point: the control under
// it, lit by the pointer.
std::pair<int, int> litColumns(const QRect& area, const QPoint& at)
{
    SetupView::xdotool({QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("2")});
    const QImage resting = settledPicture(area);
    SetupView::xdotool(
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QImage lit;
    serveUntil([&] { return (lit = SetupView::grab(area)) != resting; }, TrayRun::kPatienceMs);
    int left = area.width();
    int right = -1;
    for (int y = 0; y < lit.height() && lit.size() == resting.size(); ++y) {
        for (int x = 0; x < lit.width(); ++x) {
            if (lit.pixel(x, y) != resting.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {area.x() + left, area.x() + right};
}

// The columns of the label nearest to the left of the column in the bar: the bright pixels of a
// button's word, whose letters stand a few pixels apart at most.
std::pair<int, int> labelLeftOf(const QRect& bar, int column)
{
    constexpr int kLetterGap = 4;
    SetupView::xdotool({QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("2")});
    const QImage picture = settledPicture(bar);
    // The bar's edge rows and the stars behind its dark fill stay dimmer than any letter.
    const auto inked = [&](int x) {
        for (int y = 3; y < picture.height() - 3; ++y) {
            if (qGray(picture.pixel(x, y)) > 130)
                return true;
        }
        return false;
    };
    int right = column - bar.x() - 1;
    while (right >= 0 && !inked(right))
        --right;
    int left = right;
    for (int x = right - 1; x >= 0 && left - x <= kLetterGap; --x) {
        if (inked(x))
            left = x;
    }
    return {bar.x() + left, bar.x() + right};
}

class SetupPreviewProgram : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure()); }

    std::optional<View> waitForPhase(TrayRun::Tray& tray, int phase)
    {
        return SetupView::waitFor(tray, [phase](const View& v) { return v.phase == phase; });
    }

    // The first report that passes the check and after which the reports hold still: the
    // step grown to its full height and the panel's glide to it over.
    template <typename Check>
    std::optional<View> settledView(TrayRun::Tray& tray, Check check)
    {
        constexpr int kStillMs = 1000;
        std::optional<View> still;
        QElapsedTimer since;
        since.start();
        serveUntil(
            [&] {
                const std::optional<View> now = SetupView::last(tray);
                if (!now.has_value() || !check(*now))
                    still.reset();
                else if (!still.has_value() || still->line != now->line)
                    still = now;
                else
                    return since.elapsed() >= kStillMs;
                since.restart();
                return false;
            },
            TrayRun::kPatienceMs);
        return still.has_value() && since.elapsed() >= kStillMs ? still : std::nullopt;
    }

    const TrayRun::World world;
    const NotificationAreaHost area;
};

TEST_F(SetupPreviewProgram, TheBarWalksThePhasesAndEachPhaseOffersItsControls)
{
    TrayRun::Tray tray(world, {QStringLiteral("--setup-preview=1")});
    std::optional<View> view = waitForPhase(tray, 1);
    ASSERT_TRUE(view.has_value()) << tray.errors().toStdString();
    // Docked at the right edge of the work area, over its whole height.
    EXPECT_EQ(view->window,
              QRect(SetupView::kScreenWidth - 760, 0, 760, SetupView::kWorkAreaHeight));
    ASSERT_TRUE(view->rects.contains(QStringLiteral("preview.bar")));
    const QRect bar = onScreen(*view, view->rects.value(QStringLiteral("preview.bar")));
    EXPECT_EQ(bar,
              QRect(SetupView::kScreenWidth - 380 + 90, SetupView::kWorkAreaHeight - 46, 262, 30));
    // The night sky fills the window from the top of the screen to the strip, and nothing
    // beside it.
    const QImage screen
        = settledPicture(QRect(0, 0, SetupView::kScreenWidth, SetupView::kWorkAreaHeight));
    const auto isBlack = [](const QColor& c) { return c.rgb() == qRgb(0, 0, 0); };
    EXPECT_LT(SetupView::countPixels(
                  screen.copy(SetupView::kScreenWidth - 5, 0, 1, screen.height()), isBlack),
              screen.height() / 20);
    EXPECT_EQ(
        SetupView::countPixels(screen.copy(view->window.x() - 1, 0, 1, screen.height()), isBlack),
        screen.height());
    const QPoint next(bar.right() - 10, bar.center().y());
    const QPoint prev(bar.left() + 10, bar.center().y());
    // Another window holds the focus, which the setup window never takes.
    const QString focused = TrayScreen::shownWindows(area.processId()).value(0);
    ASSERT_FALSE(focused.isEmpty());
    ASSERT_TRUE(SetupView::xdotool({QStringLiteral("windowfocus"), focused}));
    ASSERT_EQ(SetupView::xdotool({QStringLiteral("getwindowfocus")}), std::optional(focused));

    for (int phase = 1; phase <= 14; ++phase) {
        SCOPED_TRACE(phase);
        // A control that shows a moment after its phase begins reaches a later report.
        view = SetupView::waitFor(tray, [&](const View& v) {
            return v.phase == phase && v.names() == expectedNames(v);
        });
        ASSERT_TRUE(view.has_value())
            << (SetupView::last(tray) ? SetupView::last(tray)->line.toStdString() : "");
        EXPECT_GT(view->focus, 0) << view->line.toStdString();
        EXPECT_EQ(view->overflow, view->content > view->floor);
        EXPECT_GE(view->scroll, 0);
        EXPECT_LE(view->scroll, view->maximum) << view->line.toStdString();
        if (phase < 14) {
            ASSERT_TRUE(SetupView::click(next));
        }
    }
    ASSERT_TRUE(SetupView::click(prev));
    ASSERT_TRUE(waitForPhase(tray, 13).has_value());

    // The notification area kept the focus through every click, and the window tells the X
    // server that it takes none.
    EXPECT_EQ(SetupView::xdotool({QStringLiteral("getwindowfocus")}), focused);
    const std::optional<QString> windows = SetupView::xdotool(
        {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(tray.pid())});
    ASSERT_TRUE(windows.has_value());
    int setupWindows = 0;
    for (const QString& window : windows->split(u'\n')) {
        const std::optional<QString> geometry
            = SetupView::xdotool({QStringLiteral("getwindowgeometry"), window});
        if (!geometry.has_value() || !geometry->contains(QStringLiteral("Geometry: 760x")))
            continue;
        ++setupWindows;
        QProcess hints;
        hints.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window, QStringLiteral("WM_HINTS")});
        ASSERT_TRUE(hints.waitForFinished(10000));
        EXPECT_TRUE(hints.readAllStandardOutput().contains("accepts input or input focus: False"));
    }
    EXPECT_EQ(setupWindows, 1);
}

TEST_F(SetupPreviewProgram, TheHighlightedCardLightsAndThePortStepShowsItsVariants)
{
    TrayRun::Tray tray(world, {QStringLiteral("--setup-preview=2")});
    std::optional<View> view = waitForPhase(tray, 2);
    ASSERT_TRUE(view.has_value()) << tray.errors().toStdString();
    const QRect panel
        = onScreen(*view, QRect(view->window.width() - 380, 0, 380, view->window.height()));
    // The capture card's disc lights once the intro has shown the cards; the cards below it
    // wait unlit.
    const int column = 90;
    const int actionTop = view->rects.value(QStringLiteral("s1.action")).y();
    const QRect card(panel.x() + column, actionTop - 120, 60, 120);
    EXPECT_TRUE(
        serveUntil([&] { return SetupView::countPixels(SetupView::grab(card), isAmber) > 40; },
                   TrayRun::kPatienceMs));
    const QRect below(panel.x() + column, actionTop + 40, 60, view->floor - actionTop - 40);
    EXPECT_EQ(SetupView::countPixels(SetupView::grab(below), isAmber), 0);

    // To the port step, where "Alt" steps through its five variants.
    const QRect bar = onScreen(*view, view->rects.value(QStringLiteral("preview.bar")));
    const QPoint next(bar.right() - 10, bar.center().y());
    for (int phase = 3; phase <= 11; ++phase) {
        ASSERT_TRUE(SetupView::click(next));
        ASSERT_TRUE(waitForPhase(tray, phase).has_value());
    }
    const std::optional<View> first = settledView(
        tray, [](const View& v) { return v.phase == 11 && v.names() == expectedNames(v); });
    ASSERT_TRUE(first.has_value()) << SetupView::last(tray)->line.toStdString();
    const auto nextColumns = litColumns(bar, next);
    ASSERT_GT(nextColumns.second, nextColumns.first);
    const auto altColumns = labelLeftOf(bar, nextColumns.first);
    ASSERT_GE(altColumns.first, bar.x()) << "a word stands left of Next";
    const QPoint alt((altColumns.first + altColumns.second) / 2, bar.center().y());
    for (int variant = 1; variant <= 4; ++variant)
        ASSERT_TRUE(SetupView::click(alt));
    // The fifth variant's kill failed: the failed block with its command lengthens the step.
    const std::optional<View> failed = settledView(
        tray, [&](const View& v) { return v.phase == 11 && v.content > first->content + 30; });
    ASSERT_TRUE(failed.has_value()) << SetupView::last(tray)->line.toStdString();
    const QRect action = failed->rects.value(QStringLiteral("port.action"));
    const QRect retry = failed->rects.value(QStringLiteral("port.retry"));
    const QRect block
        = onScreen(*failed, QRect(action.x(), action.bottom(), 262, retry.y() - action.bottom()));
    EXPECT_GT(SetupView::countPixels(settledPicture(block), isOrange), 20);
    ASSERT_TRUE(SetupView::click(alt));
    // Round to the first variant again.
    ASSERT_TRUE(SetupView::waitFor(tray,
                                   [&](const View& v) {
                                       return v.content == first->content
                                              && v.names() == first->names();
                                   })
                    .has_value())
        << SetupView::last(tray)->line.toStdString();
}

} // namespace Vonari::SetupPreviewProgramTest
