/*
 * Opens, places and closes one attached window as the tray's popup, and closes it when the
 * foreground goes to another process. setWindow has to come before open, which refuses without a
 * window. Sizes arrive in m_wanted and become m_applied, usually once the m_settle timer has run
 * out, and place() then turns m_applied, the icon and the screen into the window's geometry.
 * Display changes take the same route through m_settle. A second timer, m_foregroundPoll, watches
 * the foreground window while the popup is open.
 */
#include "popup/TrayPopup.h"

#include "base/Clock.h"
#include "common/TrayLog.h"
#include "diagnostics/Watcher.h"
#include "windows/WindowsBuild.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QString>
#include <QWindow>

#include <windows.h>

#include <iterator>

namespace Vonari {

namespace {

constexpr char kCategory[] = "popup";
constexpr char kArea[] = "popup";
constexpr int kForegroundPollMs = 150;
constexpr int kSettleMs = 32;
constexpr int64_t kReopenGuardMs = 300;
constexpr int64_t kForegroundGraceMs = 250;
constexpr uint32_t kFramelessBuild = 10240;
constexpr int64_t kNsPerMs = 1'000'000;

// popupReasonName indexes this table with the enumerator's value, so the order here must follow
// that of TrayPopup::Reason.
constexpr const char* kReasonNames[] = {"icon-click",     "second-instance", "app-request",
                                        "lost-foreground", "other-window",   "shutdown"};

// "W x H at X,Y", as the log gives a rectangle.
QString sizeAt(const QRect& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString reasonWord(TrayPopup::Reason reason)
{
    return QString::fromLatin1(popupReasonName(reason));
}

// Layouts measure what they hold when they are polished, and a hidden window polishes nothing:
// content that changed while the popup was closed asks for its size only at the first frame,
// after the popup was placed at the size before. Inner layouts first, as outer ones add them up.
void polishLayouts(QQuickItem* item)
{
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children)
        polishLayouts(child);
    if (item->inherits("QQuickLayout"))
        item->ensurePolished();
}

qreal contentHeight(const QQuickItem* content)
{
    // The sum is used only to tell whether another polish pass changed something; it is not the
    // popup's size.
    qreal height = 0;
    const QList<QQuickItem*> children = content->childItems();
    for (const QQuickItem* child : children)
        height += child->implicitHeight();
    return height;
}

// Wrapped text learns its width from one pass and reports its height to the next, so passes
// follow until the height holds, a few at most.
void polishContent(QQuickItem* content)
{
    constexpr int kMostPasses = 4;
    // Starting at -1 makes content of height 0 take a second pass as well. Heights of 120, 164 and
    // 164 end the loop after the third pass.
    qreal before = -1;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        polishLayouts(content);
        const qreal after = contentHeight(content);
        if (after == before)
            return;
        before = after;
    }
}

} // namespace

const char* popupReasonName(TrayPopup::Reason reason)
{
    // The unsigned cast turns a negative value into a huge one, so a single comparison catches
    // both ends of the range.
    const auto index = std::size_t(reason);
    return index < std::size(kReasonNames) ? kReasonNames[index] : "shutdown";
}

TrayPopup::TrayPopup(QObject* parent) : TrayPopup(Clock::steady(), parent) {}

TrayPopup::TrayPopup(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_foregroundPoll.setInterval(kForegroundPollMs);
    connect(&m_foregroundPoll, &QTimer::timeout, this, &TrayPopup::checkForeground);
    m_settle.setInterval(kSettleMs);
    // Each start() begins the wait again, so a burst of size or display changes ends in one
    // applyContentSize, 32 ms after the last of them.
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &TrayPopup::applyContentSize);
}

TrayPopup::~TrayPopup()
{
    dropScreenConnections();
}

void TrayPopup::setIconGeometry(std::function<QRect()> iconGeometry)
{
    m_iconGeometry = std::move(iconGeometry);
}

void TrayPopup::setWindow(QWindow* window)
{
    // Attaching the same window again would double its connections, and a null one leaves the
    // present window in place.
    if (window == nullptr || window == m_window)
        return;
    // A window attached before must not reach the popup any more: its destruction would
    // otherwise drop the new one.
    if (m_window != nullptr) {
        m_window->removeEventFilter(this);
        m_window->disconnect(this);
    }
    m_window = window;
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint;
    if (windowsBuild() >= kFramelessBuild)
        flags |= Qt::FramelessWindowHint;
    window->setFlags(flags);
    window->hide();
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, &TrayPopup::forgetWindow);
    connect(window, &QWindow::screenChanged, this, &TrayPopup::screenMoved);
    // Needs m_window to be set already, as it takes the screen from there.
    watchScreen();
    TrayLog::info(kCategory) << "attached";
}

void TrayPopup::open(Reason reason)
{
    if (m_window == nullptr) {
        TrayLog::warning(kCategory) << "open refused (" << popupReasonName(reason)
                                    << "): no window yet";
        return;
    }
    // m_busy is set while open and close show or hide the window, so a handler that runs during
    // those calls and asks for an open is turned away here.
    if (m_busy) {
        TrayLog::warning(kCategory) << "open refused (" << popupReasonName(reason)
                                    << "): re-entrant";
        return;
    }
    if (m_window->isVisible()) {
        TrayLog::trace(kCategory) << "open ignored (" << popupReasonName(reason)
                                  << "): already open";
        return;
    }
    uiAct(QString::fromLatin1(kArea), "open", reasonWord(reason));
    m_busy = true;
    // Reset before show(), because an expose event may arrive during that call and the m_exposed
    // it sets must not be cleared afterwards.
    m_openedAt = nowMs();
    m_seenForeground = false;
    m_exposed = false;
    // Comes before the check of m_settle: a setContentSize made during the polish starts that
    // timer, and its size is then used for this opening.
    if (auto* quick = qobject_cast<QQuickWindow*>(m_window))
        polishContent(quick->contentItem());
    // A size asked for while the popup was closed has nothing on screen to settle: the popup
    // opens at it, not at the one before and then again at it.
    if (m_settle.isActive()) {
        m_settle.stop();
        m_applied = m_wanted;
        m_pending = false;
    }
    // The window is still hidden, so place() chooses the screen and edge afresh, and the popup
    // first appears where it belongs.
    logOpen(reason, place());
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // Cleared before the signal, so that a slot reacting to openChanged is not refused as
    // re-entrant. The poll starts before it too, so a slot that closes the popup also stops the
    // poll.
    m_busy = false;
    m_foregroundPoll.start();
    emit openChanged(true);
}

void TrayPopup::logOpen(Reason reason, const PopupPlacement& placement)
{
    const QRect screen = m_screen ? m_screen->geometry() : QRect();
    const QRect geometry = m_window->geometry();
    TrayLog::info(kCategory) << "open (" << popupReasonName(reason) << "): " << edgeName(m_edge)
                             << " taskbar, icon "
                             << (placement.icon.isEmpty() ? "not on it" : "anchored") << ", at "
                             << geometry.x() << ',' << geometry.y() << ' ' << geometry.width()
                             << 'x' << geometry.height() << "; screen " << screen.width() << 'x'
                             << screen.height() << " at " << screen.x() << ',' << screen.y()
                             << ", room " << sizeAt(placement.work) << ", dpr "
                             << m_window->devicePixelRatio();
    if (placement.icon.isEmpty()) {
        // Asked for again because placePopup leaves placement.icon empty for an unused icon, and
        // the log needs the rectangle that was reported.
        const QRect icon = m_iconGeometry ? m_iconGeometry() : QRect();
        TrayLog::info(kCategory) << "  the icon was not used: it reports " << sizeAt(icon)
                                 << " and the taskbar is " << sizeAt(placement.taskbar);
    }
    // workAreaWithin hands back an accepted available geometry unchanged, so a difference means
    // the fallback was used.
    if (m_screen && m_screen->availableGeometry() != placement.work) {
        TrayLog::warning(kCategory)
            << "the work area Qt reported was not on its own screen: "
            << sizeAt(m_screen->availableGeometry()) << " on a screen of " << screen.width() << 'x'
            << screen.height() << " - using " << sizeAt(placement.work) << " instead";
    }
}

void TrayPopup::close(Reason reason)
{
    // Stopped even when the close is ignored, as there is nothing to watch without a visible
    // popup.
    m_foregroundPoll.stop();
    if (m_window == nullptr || !m_window->isVisible()) {
        TrayLog::trace(kCategory) << "close ignored (" << popupReasonName(reason)
                                  << "): not open";
        return;
    }
    uiAct(QString::fromLatin1(kArea), "close", reasonWord(reason));
    m_busy = true;
    // toggle measures its guard from here. A running m_settle is left alone: it fires on the
    // hidden window or is taken over by the next open.
    m_closedAt = nowMs();
    m_window->hide();
    m_busy = false;
    emit openChanged(false);
}

void TrayPopup::toggle(Reason reason)
{
    if (m_window != nullptr && m_window->isVisible()) {
        close(reason);
        return;
    }
    // Without an earlier close the guard counts as already over. A click on the icon can itself
    // take the foreground, so the poll may close the popup just before the click reaches toggle:
    // 120 ms after the close it is refused and the popup stays closed, while at 300 ms it opens.
    // Direct calls to open skip this guard.
    const int64_t sinceClose = m_closedAt ? nowMs() - *m_closedAt : kReopenGuardMs;
    if (sinceClose >= kReopenGuardMs) {
        open(reason);
        return;
    }
    TrayLog::info(kCategory) << "toggle refused (" << popupReasonName(reason) << "): closed "
                             << sinceClose << "ms ago, inside the " << kReopenGuardMs
                             << "ms reopen guard";
}

void TrayPopup::checkForeground()
{
    if (m_window == nullptr || !m_window->isVisible()) {
        m_foregroundPoll.stop();
        return;
    }
    const HWND foreground = GetForegroundWindow();
    if (foreground != nullptr && foreground == reinterpret_cast<HWND>(m_window->winId())) {
        m_seenForeground = true;
        return;
    }
    // Another window of this process in front keeps the popup open. With no foreground window at
    // all the code goes on to the test below, so that counts as lost.
    DWORD process = 0;
    if (foreground != nullptr && GetWindowThreadProcessId(foreground, &process) != 0
        && process == GetCurrentProcessId())
        return;
    // The popup must have been seen in front, have been exposed and be at least 250 ms old. With
    // polls about 150 ms apart, the first can note it in front and the second, near 300 ms, is the
    // earliest that can close it. A popup that never came to the front is not closed here.
    if (m_seenForeground && m_exposed && m_openedAt
        && nowMs() - *m_openedAt >= kForegroundGraceMs)
        close(LostForeground);
}

bool TrayPopup::eventFilter(QObject* watched, QEvent* event)
{
    // Expose events also come when a window stops being exposed, hence the isExposed() test. The
    // event is only observed and goes on to the window.
    if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed())
        m_exposed = true;
    return QObject::eventFilter(watched, event);
}

PopupPlacement TrayPopup::place()
{
    if (m_window == nullptr)
        return {};
    const QRect icon = m_iconGeometry ? m_iconGeometry() : QRect();
    // A visible popup keeps the screen and edge it opened with, so a change of size does not make
    // it jump to another display; they are chosen again if that screen has gone. The icon's screen
    // comes first, then the window's, then the primary one.
    if (!m_window->isVisible() || !m_screen || !QGuiApplication::screens().contains(m_screen)) {
        QScreen* screen = icon.isEmpty() ? nullptr : QGuiApplication::screenAt(icon.center());
        if (screen == nullptr)
            screen = m_window->screen();
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        m_screen = screen;
        m_edge = taskbarEdgeOf(screen);
    }
    if (!m_screen)
        return {};
    // Each dimension falls back to the window's own until a content size has been applied.
    const QSize size(m_applied.width() > 0 ? m_applied.width() : m_window->width(),
                     m_applied.height() > 0 ? m_applied.height() : m_window->height());
    const PopupPlacement placement =
        placePopup(m_screen->geometry(), m_screen->availableGeometry(), m_edge, icon,
                   popupGap(windowsBuild()), size);
    if (m_window->geometry() != placement.geometry)
        m_window->setGeometry(placement.geometry);
    return placement;
}

void TrayPopup::setContentSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_wanted = QSize(width, height);
    const bool shown = m_window != nullptr && m_window->isVisible();
    // The first size has nothing on screen to disturb, so it is taken without the settle wait.
    // Without a window it is kept in m_applied, where place() finds it at the opening.
    if (!shown && m_applied.width() == 0 && m_applied.height() == 0) {
        m_applied = m_wanted;
        if (m_window != nullptr)
            m_window->resize(m_wanted);
        return;
    }
    // A repeated size is dropped unless a display change is pending, since that needs the same
    // size applied again. A settle already running still fires and applies m_wanted.
    if (m_window != nullptr && !m_pending && m_applied == m_wanted && m_window->size() == m_wanted)
        return;
    m_settle.start();
}

void TrayPopup::applyContentSize()
{
    if (m_window == nullptr || m_wanted.width() <= 0 || m_wanted.height() <= 0)
        return;
    // Must be set before place(), which reads the size from m_applied.
    m_applied = m_wanted;
    m_pending = false;
    place();
}

void TrayPopup::watchScreen()
{
    QScreen* current = m_window != nullptr ? m_window->screen() : nullptr;
    if (current == m_watchedScreen)
        return;
    // Dropped first, so that a display the popup has left no longer triggers a new placement.
    dropScreenConnections();
    m_watchedScreen = current;
    if (current == nullptr)
        return;
    const auto watch = [this, current](auto signal, const char* text) {
        // The handles are kept because a connection to a lambda can't be found again by naming its
        // slot. The lambda holds only the pointer to the text, so callers must pass string
        // literals.
        m_screenConnections.push_back(
            connect(current, signal, this, [this, text] { displayChanged(text); }));
    };
    watch(&QScreen::logicalDotsPerInchChanged, "the display's scaling changed");
    watch(&QScreen::physicalDotsPerInchChanged, "the display's physical DPI changed");
    watch(&QScreen::geometryChanged, "the display's geometry changed");
    watch(&QScreen::availableGeometryChanged, "the work area changed");
}

void TrayPopup::dropScreenConnections()
{
    for (const QMetaObject::Connection& connection : m_screenConnections)
        disconnect(connection);
    m_screenConnections.clear();
}

void TrayPopup::screenMoved()
{
    // Follows the new screen before reporting, so that its later changes are heard as well.
    watchScreen();
    displayChanged("moved to another display");
}

// The system resizes the window behind Qt's back when a display's scale changes, so every
// change applies the content size and the placement again, even when nothing seems to move.
void TrayPopup::displayChanged(const char* text)
{
    if (m_window == nullptr)
        return;
    TrayLog::info(kCategory) << "display changed (" << text << "): dpr "
                             << m_window->devicePixelRatio() << ", window " << m_window->width()
                             << 'x' << m_window->height() << ", content wants "
                             << m_applied.width() << 'x' << m_applied.height();
    uiAct(QString::fromLatin1(kArea), "display-changed", QString::fromLatin1(text));
    if (m_wanted.width() > 0 && m_wanted.height() > 0) {
        // Keeps setContentSize from dropping an unchanged size, and stays set until
        // applyContentSize runs or open takes the size over.
        m_pending = true;
        m_settle.start();
    }
}

void TrayPopup::forgetWindow()
{
    // QObject emits destroyed() when the QWindow part is already gone, so the window must not be
    // called here, not even to remove the filter. Clearing m_watchedScreen makes the next
    // setWindow connect again even if its window is on the same screen.
    m_window = nullptr;
    m_watchedScreen = nullptr;
    dropScreenConnections();
    m_foregroundPoll.stop();
}

int64_t TrayPopup::nowMs() const
{
    // Whole milliseconds, rounded down: 1,999,999 ns gives 1.
    return m_clock.nowNs() / kNsPerMs;
}

} // namespace Vonari
