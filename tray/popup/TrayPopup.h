#pragma once

#include "popup/PopupPlacement.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QEvent;
class QScreen;
class QWindow;

namespace Vonari {

class Clock;

// The tray menu's window as a popup at the notification-area icon: opened, closed and toggled
// for a reason, placed against the taskbar and the icon, closed when another program takes the
// foreground, and placed again when its display's scaling, geometry or work area change. Every
// step is written to the tray log in the category "popup". GUI thread only; the work is driven
// by two timers and by the window's and its screen's signals.
class TrayPopup final : public QObject
{
    Q_OBJECT

public:
    enum Reason { IconClick, SecondInstance, AppRequest, LostForeground, OtherWindow, Shutdown };

    // The clock times the reopen guard and the grace before a lost foreground closes the popup.
    explicit TrayPopup(QObject* parent = nullptr);
    TrayPopup(Clock& clock, QObject* parent);
    ~TrayPopup() override;

    // The icon's rectangle in screen coordinates, empty when there is no icon.
    void setIconGeometry(std::function<QRect()> iconGeometry);

    // Attaches the window, not owned, which becomes a hidden frameless tool window on top; a
    // null window or the one attached already changes nothing.
    void setWindow(QWindow* window);
    // Null until a window is attached, and after it is destroyed.
    QWindow* window() const { return m_window; }

    void open(Reason reason);
    void close(Reason reason);
    // Closes an open popup; opens a closed one unless it closed less than 300 ms ago, so that
    // the click that took the foreground from it does not open it again.
    void toggle(Reason reason);

    // The size the content asks for. Before the first show it is applied at once; after that
    // 32 ms after the last of a burst, with a placement, or by an open that comes sooner.
    void setContentSize(int width, int height);

    // Closes the popup once another program holds the foreground, after the popup has held it,
    // has been exposed and has been open for 250 ms. Run every 150 ms while open.
    void checkForeground();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void openChanged(bool open);

private:
    PopupPlacement place();
    void applyContentSize();
    void watchScreen();
    void dropScreenConnections();
    void screenMoved();
    void displayChanged(const char* text);
    void forgetWindow();
    void logOpen(Reason reason, const PopupPlacement& placement);
    int64_t nowMs() const;

    Clock& m_clock;
    QWindow* m_window = nullptr; // not owned; dropped when it is destroyed
    std::function<QRect()> m_iconGeometry;
    QTimer m_foregroundPoll{this};
    QTimer m_settle{this};
    QPointer<QScreen> m_screen; // the one placed on; chosen afresh while hidden or once gone
    int m_edge = Qt::BottomEdge;
    QPointer<QScreen> m_watchedScreen;
    std::vector<QMetaObject::Connection> m_screenConnections;
    bool m_pending = false;
    QSize m_applied{0, 0}; // 0 by 0 until a content size has been applied
    QSize m_wanted{0, 0};
    // Steady milliseconds of the last open and close; empty before the first.
    std::optional<int64_t> m_openedAt;
    std::optional<int64_t> m_closedAt;
    bool m_seenForeground = false;
    bool m_exposed = false;
    bool m_busy = false; // an open or close is showing or hiding the window
};

// The reason's word in the log: "icon-click", "second-instance", "app-request",
// "lost-foreground", "other-window", else "shutdown".
const char* popupReasonName(TrayPopup::Reason reason);

} // namespace Vonari
