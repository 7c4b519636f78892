/*
 * Drives a popup through opening, closing, toggling, resizing and display changes, and checks its
 * window, its timers and the log lines it leaves. The fixture hands it a manual clock, an icon
 * position and a plain window, while the simulator says which window is in the foreground and
 * where the taskbar is. The 250 ms grace and the 300 ms reopen guard follow the manual clock and
 * move when a test advances it. The 150 ms foreground poll and the 32 ms settle timer are Qt
 * timers that run in real time, so tests that depend on them serve events until the effect shows.
 */
#include "popup/TrayPopup.h"

#include "common/TrayLog.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sim/Foreground.h>
#include <shellapi.h>
#include <sim/Taskbar.h>
#include <windows.h>

#include <chrono>
#include <memory>

namespace Vonari {
namespace {

using std::chrono::milliseconds;

// The category of the popup's own lines; the lines that begin with "act popup" are logged under
// "ui" instead.
constexpr char kCategory[] = "popup";
// On the offscreen platform's 800x800 screen with nothing reserved, a bottom taskbar (the
// shell's answer) leaves no strip, so the icon is always anchored to, with the gap of
// Windows 11.
const QRect kPopupScreen(0, 0, 800, 800);
const QRect kIcon(700, 780, 16, 16);
const QSize kContent(360, 480);
// The icon's right edge is 700 + 16 = 716, so x = 716 - 360 = 356, which is left of the corner's
// 800 - 360 - 8 = 432 and therefore wins. y = 800 - 480 - 8 = 312.
const QRect kPlaced(716 - 360, 800 - 480 - 8, 360, 480);
// Has to differ from this process's id, since a foreground window of the tray's own process does
// not close the popup.
const DWORD kOtherProcess = 4242;
const HWND kOtherProgramsWindow = reinterpret_cast<HWND>(uintptr_t(0x7001));

HWND handleOf(QWindow& window)
{
    // winId() creates the native window when there is none yet, so this works on a window that was
    // not shown before.
    return reinterpret_cast<HWND>(window.winId());
}

// Holds a popup with no window attached at first, so that tests can also look at that state;
// attach() is a separate step.
class TrayPopupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The expected positions in these tests are worked out for this screen, so nothing else is
        // worth running on another one.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kPopupScreen);
        sim::resetTaskbar();
        sim::setForegroundWindow(nullptr, 0);
        // The popup gets a function, not a rectangle: a test can change the icon member later and
        // the next open sees it.
        popup.setIconGeometry([this] { return icon; });
    }

    void TearDown() override { sim::resetForeground(); }

    // The window comes first, then its first content size, which is applied at once instead of
    // waiting for the settle timer. Calling it again with the same window and size is fine, as
    // openInForeground() does in a loop.
    void attach()
    {
        popup.setWindow(window.get());
        popup.setContentSize(kContent.width(), kContent.height());
    }

    bool hasLine(int32_t level, const char* category, const QString& text) const
    {
        // Matches the whole line, with its level and category, so a change of wording or level in
        // the popup breaks these tests.
        return log.texts().contains(LogLines::line(level, category, text));
    }

    QString lines() const { return log.texts().join(u'\n'); }

    // Finds one of the popup's child timers by its interval, as the popup is not asked for them by
    // name. The first match wins, so the intervals looked for must stay distinct. It returns null
    // when none matches, and the callers use the result unchecked: an interval changed in the
    // popup has to be changed here too.
    QTimer* timer(int intervalMs)
    {
        for (QTimer* candidate : popup.findChildren<QTimer*>()) {
            if (candidate->interval() == intervalMs)
                return candidate;
        }
        return nullptr;
    }
    QTimer* foregroundPoll() { return timer(150); }
    QTimer* settleTimer() { return timer(32); }

    // Open, exposed and seen in the foreground: only the grace time holds a close back.
    void openInForeground()
    {
        attach();
        popup.open(TrayPopup::AppRequest);
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(serveUntil([this] { return window->isExposed(); }, 5000));
        sim::setForegroundWindow(handleOf(*window), GetCurrentProcessId());
        // Lets the popup see itself in front. Without this it would not count as having had the
        // foreground, and losing it would not close it.
        popup.checkForeground();
    }

    // The popup is declared last and so destroyed first, while the clock, the log, the window and
    // the icon its function reads still exist.
    ManualClock clock;
    LogLines log;
    QRect icon = kIcon;
    std::unique_ptr<QWindow> window = std::make_unique<QWindow>();
    TrayPopup popup{clock, nullptr};
};

TEST(TrayPopupReason, EachReasonHasItsWordAndAnUnknownOneIsAShutdown)
{
    // The words appear in the log lines that the tests below compare in full. Reason(6) is none of
    // the six named values and still has to yield a word.
    const struct
    {
        TrayPopup::Reason reason;
        const char* word;
    } cases[] = {
        {TrayPopup::IconClick, "icon-click"},
        {TrayPopup::SecondInstance, "second-instance"},
        {TrayPopup::AppRequest, "app-request"},
        {TrayPopup::LostForeground, "lost-foreground"},
        {TrayPopup::OtherWindow, "other-window"},
        {TrayPopup::Shutdown, "shutdown"},
        {TrayPopup::Reason(6), "shutdown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(popupReasonName(c.reason), c.word) << int(c.reason);
}

TEST_F(TrayPopupTest, OpensOnlyWithAWindowAndLogsEveryStep)
{
    // Set up before the refused open, so that the count of two at the end also proves that refused
    // and ignored calls emit nothing.
    QSignalSpy changes(&popup, &TrayPopup::openChanged);
    popup.open(TrayPopup::IconClick);
    EXPECT_TRUE(hasLine(TrayLog::Warning, kCategory, "open refused (icon-click): no window yet"))
        << qPrintable(lines());

    attach();
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory, "attached"));
    EXPECT_EQ(window->flags(),
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    popup.open(TrayPopup::AppRequest);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), kPlaced);
    EXPECT_TRUE(hasLine(TrayLog::Info, "ui", "act popup open (app-request)"));
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "open (app-request): bottom taskbar, icon anchored, at 356,312 360x480; "
                        "screen 800x800 at 0,0, room 800x800 at 0,0, dpr 1"))
        << qPrintable(lines());
    EXPECT_TRUE(foregroundPoll()->isActive());

    // A second open leaves the popup as it is and is logged at trace level, unlike the refusal
    // without a window, which is a warning.
    popup.open(TrayPopup::SecondInstance);
    EXPECT_TRUE(hasLine(TrayLog::Trace, kCategory, "open ignored (second-instance): already open"));

    popup.close(TrayPopup::OtherWindow);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(foregroundPoll()->isActive());
    EXPECT_TRUE(hasLine(TrayLog::Info, "ui", "act popup close (other-window)"));
    popup.close(TrayPopup::Shutdown);
    EXPECT_TRUE(hasLine(TrayLog::Trace, kCategory, "close ignored (shutdown): not open"));

    // Stops the test when the count is wrong, because the at() calls below would reach past the
    // end.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST_F(TrayPopupTest, AnOpenFromTheShowingItselfIsRefused)
{
    attach();
    // visibleChanged is emitted while the window is being shown, so this second open() runs inside
    // the first. It has to be turned away as re-entrant, and the outer one still has to finish.
    QObject::connect(window.get(), &QWindow::visibleChanged, &popup, [this](bool visible) {
        if (visible)
            popup.open(TrayPopup::SecondInstance);
    });
    popup.open(TrayPopup::IconClick);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(hasLine(TrayLog::Warning, kCategory, "open refused (second-instance): re-entrant"))
        << qPrintable(lines());
}

TEST_F(TrayPopupTest, WithoutAnIconTheEdgeAloneCountsAndTheLogSaysWhy)
{
    sim::setTaskbarEdge(ABE_LEFT);
    icon = QRect();
    attach();
    popup.open(TrayPopup::IconClick);
    // The left edge gives x = 0 + 8, and with no icon to follow the popup goes to the bottom, y =
    // 800 - 480 - 8 = 312.
    EXPECT_EQ(window->geometry(), QRect(8, 312, 360, 480));
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "open (icon-click): left taskbar, icon not on it, at 8,312 360x480; "
                        "screen 800x800 at 0,0, room 800x800 at 0,0, dpr 1"))
        << qPrintable(lines());
    // The work area fills the screen, so the left strip is 0 wide and 800 high, and a null icon
    // reports 0x0. This second line gives both numbers.
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "  the icon was not used: it reports 0x0 at 0,0 and the taskbar is "
                        "0x800 at 0,0"))
        << qPrintable(lines());
    // The offscreen screen's work area is its own.
    EXPECT_FALSE(lines().contains(QStringLiteral("was not on its own screen")));
}

// The first toggle also shows that a popup which was never closed is not held back by the guard.
TEST_F(TrayPopupTest, TheFirstToggleOpensAndAReopenWithin300msIsRefused)
{
    attach();
    popup.toggle(TrayPopup::IconClick);
    EXPECT_TRUE(window->isVisible());
    popup.toggle(TrayPopup::IconClick);
    EXPECT_FALSE(window->isVisible());

    clock.advance(milliseconds(299));
    popup.toggle(TrayPopup::IconClick);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "toggle refused (icon-click): closed 299ms ago, inside the 300ms reopen "
                        "guard"))
        << qPrintable(lines());
    // Exactly 300 ms after the close is enough. It also shows that the refused toggle did not
    // start the guard anew, or this one would come just 1 ms into it.
    clock.advance(milliseconds(1));
    popup.toggle(TrayPopup::IconClick);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayPopupTest, LosingTheForegroundClosesOnlyAfterItWasSeenAndTheGraceRanOut)
{
    attach();
    popup.open(TrayPopup::AppRequest);
    ASSERT_TRUE(serveUntil([this] { return window->isExposed(); }, 5000));
    // Another program in front before the popup ever was: it stays.
    sim::setForegroundWindow(kOtherProgramsWindow, kOtherProcess);
    // Well past the 250 ms grace, so the popup stays open solely because it was never seen in the
    // foreground.
    clock.advance(milliseconds(1000));
    popup.checkForeground();
    EXPECT_TRUE(window->isVisible());

    popup.close(TrayPopup::OtherWindow);
    clock.advance(milliseconds(300));
    openInForeground();
    sim::setForegroundWindow(kOtherProgramsWindow, kOtherProcess);
    // The grace ends at exactly 250 ms: at 249 the check leaves the popup open, 1 ms later the
    // same check closes it.
    clock.advance(milliseconds(249));
    popup.checkForeground();
    EXPECT_TRUE(window->isVisible());
    clock.advance(milliseconds(1));
    popup.checkForeground();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(hasLine(TrayLog::Info, "ui", "act popup close (lost-foreground)"));

    // The click on the icon that took the foreground away toggles right after: refused.
    clock.advance(milliseconds(120));
    popup.toggle(TrayPopup::IconClick);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "toggle refused (icon-click): closed 120ms ago, inside the 300ms reopen "
                        "guard"));
}

TEST_F(TrayPopupTest, OnlyAnotherProgramOrNoWindowInFrontClosesIt)
{
    QWindow otherTrayWindow;
    otherTrayWindow.show();
    // What counts is whose window is in front, not whether it is the popup: another window of this
    // process keeps it open, while a foreign one or none at all closes it.
    const struct
    {
        const char* name;
        HWND holder;
        DWORD process;
        bool closes;
    } cases[] = {
        {"another window of the tray", handleOf(otherTrayWindow), GetCurrentProcessId(), false},
        {"the popup itself", handleOf(*window), GetCurrentProcessId(), false},
        {"another program's window", kOtherProgramsWindow, kOtherProcess, true},
        {"no window", nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(milliseconds(300));
        openInForeground();
        sim::setForegroundWindow(c.holder, c.process);
        // Far beyond the grace, so that the holder of the foreground alone decides the outcome.
        clock.advance(milliseconds(5000));
        popup.checkForeground();
        EXPECT_EQ(window->isVisible(), !c.closes);
        // Ends the rounds in which the popup stayed open; otherwise the next open would be ignored
        // as already open. After a round that closed it, this call does nothing.
        popup.close(TrayPopup::OtherWindow);
    }
}

TEST_F(TrayPopupTest, ThePollClosesItOnItsOwn)
{
    openInForeground();
    sim::setForegroundWindow(kOtherProgramsWindow, kOtherProcess);
    // Moves the clock to the end of the grace but makes no check itself: the close has to come
    // from the running poll while events are served.
    clock.advance(milliseconds(250));
    EXPECT_TRUE(serveUntil([this] { return !window->isVisible(); }, 5000));
    EXPECT_TRUE(hasLine(TrayLog::Info, "ui", "act popup close (lost-foreground)"));
}

TEST_F(TrayPopupTest, ThePollStopsWhenTheWindowIsHiddenOrDestroyed)
{
    attach();
    popup.open(TrayPopup::AppRequest);
    ASSERT_TRUE(foregroundPoll()->isActive());
    // Hidden behind the popup's back, without close(). The poll may need a moment to stop, hence
    // the wait.
    window->hide();
    EXPECT_TRUE(serveUntil([this] { return !foregroundPoll()->isActive(); }, 5000));

    clock.advance(milliseconds(300));
    popup.open(TrayPopup::AppRequest);
    ASSERT_TRUE(foregroundPoll()->isActive());
    // Here the poll has to stop at once, with no events served, and the popup must drop its
    // pointer. It does not own the window, so whoever does may destroy it at any time.
    window.reset();
    EXPECT_FALSE(foregroundPoll()->isActive());
    EXPECT_EQ(popup.window(), nullptr);
    popup.open(TrayPopup::AppRequest);
    EXPECT_TRUE(hasLine(TrayLog::Warning, kCategory, "open refused (app-request): no window yet"));
}

TEST_F(TrayPopupTest, AWindowReplacedAndDestroyedLeavesTheNewOneAttached)
{
    auto first = std::make_unique<QWindow>();
    popup.setWindow(first.get());
    attach();
    // The first window was replaced by attach(). Its destruction must not clear the pointer to the
    // second or detach that one.
    first.reset();
    EXPECT_EQ(popup.window(), window.get());
    popup.open(TrayPopup::AppRequest);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayPopupTest, TheFirstContentSizeResizesAtOnceWithoutPlacing)
{
    window->setGeometry(10, 20, 100, 100);
    popup.setWindow(window.get());
    // A size with a zero or negative side is ignored. Were one of these taken as the first size,
    // the window's geometry would change here or the valid size below would have to wait for the
    // settle timer.
    popup.setContentSize(0, 480);
    popup.setContentSize(360, 0);
    popup.setContentSize(-5, -5);
    EXPECT_EQ(window->geometry(), QRect(10, 20, 100, 100));

    popup.setContentSize(360, 480);
    // The position stays at 10,20: a popup that is not open is resized but not placed.
    EXPECT_EQ(window->geometry(), QRect(10, 20, 360, 480));
    EXPECT_FALSE(settleTimer()->isActive());
}

TEST_F(TrayPopupTest, ABurstOfSizesIsAppliedOnce32msAfterTheLast)
{
    attach();
    popup.open(TrayPopup::AppRequest);
    ASSERT_EQ(window->geometry(), kPlaced);
    // Starts after the open, so it records just the widths that the burst causes.
    QSignalSpy widths(window.get(), &QWindow::widthChanged);
    popup.setContentSize(300, 400);
    popup.setContentSize(310, 410);
    popup.setContentSize(320, 420);
    // Serving the events already queued must not apply any of the three sizes; that is left to the
    // timer.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), kContent);
    // The window reports its new size a moment later: the first it reports is the last asked.
    EXPECT_TRUE(serveUntil([&] { return !settleTimer()->isActive() && !widths.isEmpty(); }, 5000));
    // The right edge stays at 716 and the bottom at 792 while the size changes: x = 396 and y =
    // 372.
    EXPECT_EQ(window->geometry(), QRect(716 - 320, 800 - 420 - 8, 320, 420));
    ASSERT_EQ(widths.size(), 1);
    EXPECT_EQ(widths.first().first().toInt(), 320);

    // The size in place already: nothing to do.
    popup.setContentSize(320, 420);
    EXPECT_FALSE(settleTimer()->isActive());
}

TEST_F(TrayPopupTest, ASizeAskedWhileClosedIsTheOneItOpensAt)
{
    attach();
    popup.open(TrayPopup::AppRequest);
    popup.close(TrayPopup::OtherWindow);
    // The content grows while the popup is closed and the popup opens before the burst settles.
    popup.setContentSize(320, 520);
    // Comes right after the close on the manual clock and still opens: the reopen guard holds back
    // toggle(), not open(). The pending size is used and its timer stopped, giving x = 396 and y =
    // 272.
    popup.open(TrayPopup::AppRequest);
    EXPECT_EQ(window->geometry(), QRect(716 - 320, 800 - 520 - 8, 320, 520));
    EXPECT_FALSE(settleTimer()->isActive());

    // Once open, a new size still waits for the burst to end.
    popup.setContentSize(330, 530);
    EXPECT_TRUE(settleTimer()->isActive());
    EXPECT_EQ(window->geometry().size(), QSize(320, 520));
}

// A window whose layout grows by a hidden block, asking the popup for its layout's height.
constexpr char kGrowingMenu[] = R"(import QtQuick
import QtQuick.Layouts
Window {
    width: 360; height: 100
    ColumnLayout {
        objectName: "column"; anchors.fill: parent; spacing: 0
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 100 }
        Rectangle { objectName: "extra"; visible: false; Layout.fillWidth: true
                    Layout.preferredHeight: 200 }
    }
})";

// The hidden block adds 200 to the layout's 100 once it is visible. The popup learns of this
// through the connection to implicitHeight, so the new height has to reach it before open() has
// finished placing the window.
TEST_F(TrayPopupTest, ContentThatGrewWhileClosedIsMeasuredBeforeItOpens)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kGrowingMenu, QUrl(QStringLiteral("qrc:/qml/GrowingMenu.qml")));
    // Owns the window and, being declared after the engine, is destroyed before it. The popup just
    // borrows the window.
    std::unique_ptr<QObject> made(component.create());
    auto* quick = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_NE(quick, nullptr) << component.errorString().toStdString();
    QQuickItem* column = quick->findChild<QQuickItem*>(QStringLiteral("column"));
    QQuickItem* extra = quick->findChild<QQuickItem*>(QStringLiteral("extra"));
    ASSERT_NE(column, nullptr);
    QObject::connect(column, &QQuickItem::implicitHeightChanged, &popup,
                     [&] { popup.setContentSize(360, int(column->implicitHeight())); });
    popup.setWindow(quick);
    popup.setContentSize(360, 100);
    popup.open(TrayPopup::AppRequest);
    popup.close(TrayPopup::OtherWindow);

    extra->setVisible(true);
    popup.open(TrayPopup::AppRequest);
    // The height is 100 + 200 = 300, so y = 800 - 300 - 8 = 492, with no settle timer left running
    // to correct it later.
    EXPECT_EQ(quick->geometry(), QRect(716 - 360, 800 - 300 - 8, 360, 300));
    EXPECT_FALSE(settleTimer()->isActive());
    popup.close(TrayPopup::OtherWindow);
}

TEST_F(TrayPopupTest, ADisplayChangePlacesTheOpenPopupAgain)
{
    attach();
    popup.open(TrayPopup::AppRequest);
    // Moves the window off its place, so that placing it again can be seen.
    window->setPosition(0, 0);
    QScreen* screen = window->screen();
    // Emits the screen's signal by name with the geometry it already has. The popup has to act on
    // the signal itself, not on a changed value.
    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "availableGeometryChanged",
                                          Q_ARG(QRect, screen->availableGeometry())));
    // The lines are expected at once, before events are served; the window may take its place a
    // little later.
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "display changed (the work area changed): dpr 1, window 360x480, content "
                        "wants 360x480"))
        << qPrintable(lines());
    EXPECT_TRUE(hasLine(TrayLog::Info, "ui", "act popup display-changed (the work area changed)"));
    EXPECT_TRUE(serveUntil([this] { return window->geometry() == kPlaced; }, 5000));
}

} // namespace
} // namespace Vonari
