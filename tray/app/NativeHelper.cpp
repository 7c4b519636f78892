/*
 * Keeps one notification-area icon, one popup and the tray's windows in step through a single
 * state object that lives as long as the program. Icon clicks and popup changes go to the
 * controller as queued calls, while the controller's state comes back through setIconState, which
 * stores it and redraws. The window functions work on whatever window they are given and remember
 * just the setup and guide windows, for docking again and for measuring the icon's place.
 * Suspending the icon sets a flag that clicks and openMenu check. The keep-awake hold is separate
 * from all this and has its own flag.
 */
#include "app/NativeHelper.h"

#include "app/Tray.h"
#include "common/GraphicsProbe.h"
#include "common/LidCloseHold.h"
#include "common/NotificationAreaUpkeep.h"
#include "common/TaskbarTheme.h"
#include "common/TrayLog.h"
#include "popup/PopupPlacement.h"
#include "popup/TrayPopup.h"
#include "skin/Skin.h"
#include "skin/WindowFrame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace Vonari::NativeHelper {
namespace {

constexpr char kCategory[] = "tray";
constexpr char kTooltip[] = "Brevane Link";
constexpr int kUnknown = -1;

// The namespace's state; GUI thread only. The windows are not owned: a destroyed one is
// forgotten rather than left dangling.
struct HelperState
{
    QPointer<Tray> tray;
    QSystemTrayIcon* icon = nullptr; // owned; deleted later once removed
    bool suspended = false;
    int state = kUnknown;
    bool attention = false;
    // An int rather than a bool, so that kUnknown (-1) differs from both 0 and 1 and the first
    // draw logs the taskbar's colour.
    int lastDark = kUnknown;
    bool awakeHeld = false;
    QPointer<QWindow> setupWindow;
    QPointer<QWindow> guideWindow;
};

HelperState& helper()
{
    static HelperState state;
    return state;
}

// Queued, so that the controller's slot runs after the signal that asked for it has returned.
template <typename... Arguments>
void invokeOnTray(const char* slot, Arguments... arguments)
{
    // With the controller gone the call is dropped. Slots are found by name at run time, so
    // renaming one in the controller breaks the call without a compile error.
    if (Tray* tray = helper().tray)
        QMetaObject::invokeMethod(tray, slot, Qt::QueuedConnection, arguments...);
}

// Null when the pointer is on no screen; callers fall back to the primary one.
QScreen* screenUnderPointer()
{
    return QGuiApplication::screenAt(QCursor::pos());
}

} // namespace

void createIcon(Tray* tray)
{
    // While an icon exists a further call does nothing, not even take over a different controller.
    // After removeIcon a call builds a fresh icon and connects it again.
    HelperState& state = helper();
    if (state.icon != nullptr)
        return;
    state.tray = tray;
    state.suspended = false;
    // The first picture does not depend on the stored state; it stays until the next drawIcon.
    state.icon = new QSystemTrayIcon(makeIcon(QStringLiteral("ic_tray"), true, taskbarIsDark()));
    const QString tooltip = QString::fromLatin1(kTooltip);
    state.icon->setToolTip(tooltip);
    sweepStaleTrayIcons(tooltip);
    watchTaskbarTheme(state.icon, &drawIcon);
    // Looks the icon up on each call instead of capturing it, so that after removeIcon the popup
    // gets an empty rectangle and not a dangling pointer.
    popup().setIconGeometry([] {
        const QSystemTrayIcon* icon = helper().icon;
        return icon != nullptr ? icon->geometry() : QRect();
    });
    // The icon is the context object of both connections, so they end when it is destroyed. A
    // later icon therefore does not leave the popup's signal connected twice.
    QObject::connect(&popup(), &TrayPopup::openChanged, state.icon,
                     [](bool open) { invokeOnTray("setMenuShow", Q_ARG(bool, open)); });
    QObject::connect(state.icon, &QSystemTrayIcon::activated, state.icon, &onIconActivated);
    state.icon->show();
}

void setIconState(int serverState, bool attention)
{
    // The values are stored even when there is no icon, so a later redraw can use them.
    HelperState& state = helper();
    state.state = serverState;
    state.attention = attention;
    drawIcon();
}

void drawIcon()
{
    HelperState& state = helper();
    if (state.icon == nullptr)
        return;
    // The attention picture is the starting choice, and it is drawn in its own colours. It also
    // stays for a state the switch does not list, such as kUnknown.
    QString name = QStringLiteral("ic_tray_attn");
    bool tinted = false;
    if (!state.attention) {
        switch (state.state) {
        case Tray::Stopped:
        case Tray::Starting:
            name = QStringLiteral("ic_tray_stop");
            tinted = true;
            break;
        case Tray::WaitingPermission:
        case Tray::Running:
            name = QStringLiteral("ic_tray");
            tinted = true;
            break;
        default:
            break;
        }
    }
    const bool dark = taskbarIsDark();
    if (int(dark) != state.lastDark) {
        state.lastDark = int(dark);
        TrayLog::info(kCategory) << "taskbar is " << (dark ? "dark" : "light")
                                 << ", drawing the icon " << (dark ? "white" : "black");
    }
    TrayLog::trace(kCategory) << "icon=" << name << (tinted ? " tinted" : " as drawn");
    state.icon->setIcon(makeIcon(name, tinted, dark));
}

QIcon makeIcon(const QString& name, bool tinted, bool dark)
{
    struct Size
    {
        const char* suffix;
        int haloRadius;
    };
    static constexpr Size kSizes[] = {{"", 1}, {"@2x", 2}};
    QIcon icon;
    // A picture that fails to load is skipped, so with both missing the result is a null icon.
    for (const Size& size : kSizes) {
        QImage image(QStringLiteral(":/%1%2.png").arg(name, QLatin1String(size.suffix)));
        if (image.isNull())
            continue;
        if (tinted) {
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            // SourceIn keeps the picture's alpha and replaces its colour, so the fill over the
            // whole rectangle colours just the shape.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), dark ? Qt::white : Qt::black);
        }
        if (beforeWindows10())
            image = halo(image.convertToFormat(QImage::Format_ARGB32), size.haloRadius);
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    }
    return icon;
}

QImage halo(const QImage& image, int radius)
{
    // The loop below reads scan lines as QRgb, which needs this 32-bit format whatever the caller
    // passed.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // The highest alpha in the square of the given radius around the pixel, cut at the
            // picture's edges. The search ends early at 255, since nothing can exceed it. The
            // result keeps the source's size, so a shape that touches the edge gets no shadow
            // beyond it.
            int deepest = 0;
            const int bottom = std::min(y + radius, source.height() - 1);
            const int right = std::min(x + radius, source.width() - 1);
            for (int sy = std::max(y - radius, 0); sy <= bottom && deepest < 255; ++sy) {
                const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(sy));
                for (int sx = std::max(x - radius, 0); sx <= right && deepest < 255; ++sx)
                    deepest = std::max(deepest, qAlpha(row[sx]));
            }
            // Scales the shadow's alpha: 255 gives 129, and 128 gives 128 * 129 / 255 = 64 in
            // whole numbers.
            if (deepest > 0)
                result.setPixel(x, y, qRgba(0, 0, 0, deepest * 129 / 255));
        }
    }
    result = result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.drawImage(0, 0, source);
    return result;
}

void onIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (helper().suspended)
        return;
    // Trigger and Context are the left and right click; other reasons, such as a middle click, are
    // ignored.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
        return;
    // Queued, so the controller's slot runs after the toggle below has returned.
    invokeOnTray("noteUserInteraction");
    popup().toggle(TrayPopup::IconClick);
}

// The icon stays visible; just its clicks and openMenu stop working. showMenu does not look at the
// flag and still opens the popup.
void suspendIcon()
{
    helper().suspended = true;
}

void showIcon()
{
    HelperState& state = helper();
    state.suspended = false;
    if (state.icon != nullptr)
        state.icon->show();
}

void removeIcon()
{
    HelperState& state = helper();
    if (state.icon == nullptr)
        return;
    state.icon->hide();
    // Deleted from the event loop, so a removal that comes from one of the icon's own signals does
    // not destroy it while it is emitting. The pointer is cleared at once, which lets createIcon
    // run again before the deletion.
    state.icon->deleteLater();
    state.suspended = true;
    state.icon = nullptr;
    state.tray = nullptr;
}

int iconX()
{
    const HelperState& state = helper();
    if (state.icon == nullptr || state.guideWindow == nullptr)
        return -1;
    return iconXWithin(state.icon->geometry(), state.guideWindow->x());
}

int iconXWithin(const QRect& icon, int guideX)
{
    if (icon.isEmpty())
        return -1;
    // QRect::right() is left + width - 1: an icon at 1800 that is 24 wide gives (1800 + 1823) / 2
    // = 1811, and with the guide at 100 the result is 1711.
    return (icon.left() + icon.right()) / 2 - guideX;
}

bool iconSuspect()
{
    return false;
}

TrayPopup& popup()
{
    static TrayPopup instance;
    return instance;
}

void openMenu()
{
    if (!helper().suspended)
        popup().open(TrayPopup::SecondInstance);
}

void closeMenu()
{
    popup().close(TrayPopup::OtherWindow);
}

void showMenu(QWindow* window)
{
    // The window is handed over first, so that the popup has it when asked to open.
    popup().setWindow(window);
    popup().open(TrayPopup::AppRequest);
}

void sizeMenu(int width, int height)
{
    popup().setContentSize(width, height);
}

QWindow* menuWindow()
{
    return popup().window();
}

bool menuVisible()
{
    const QWindow* window = menuWindow();
    return window != nullptr && window->isVisible();
}

QRect menuGeometry()
{
    return QRect();
}

void styleMenu(QWindow* window)
{
    if (window == nullptr)
        return;
    popup().setWindow(window);
    frameWindow(window, kFlyoutFrame);
    if (Skin* skin = Skin::shellSkin())
        skin->styleWindow(window);
}

void styleDialog(QWindow* window)
{
    if (window == nullptr)
        return;
    // Null for a window that is not a Qt Quick one; then just the background colour is left alone.
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!beforeWindows10()) {
        window->setFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // The native window is made below with the colour's alpha. Without composition nothing
        // blends a see-through window onto the desktop, so it would never reach the screen:
        // there it stays opaque and takes the skin's solid fill.
        if (quick != nullptr && graphicsAllowsTranslucency())
            quick->setColor(Qt::transparent);
    } else {
        // Before Windows 10 the dialog keeps the system's title bar and fixed border, on a white
        // background.
        window->setFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                         | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint
                         | Qt::WindowCloseButtonHint);
        if (quick != nullptr)
            quick->setColor(Qt::white);
    }
    frameWindow(window, kWindowFrame);
    if (Skin* skin = Skin::appSkin())
        skin->styleWindow(window);
}

void showWindow(QWindow* window)
{
    if (window == nullptr)
        return;
    // Closes the popup before the window appears, so the two are not left open together.
    closeMenu();
    window->show();
    window->raise();
    window->requestActivate();
}

void hideWindow(QWindow* window)
{
    if (window != nullptr)
        window->hide();
}

void centerWindow(QWindow* window)
{
    if (window == nullptr)
        return;
    QScreen* screen = screenUnderPointer();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = workAreaOf(screen);
    // Uses the window's current size, so set that first. A 400 x 300 window in a 1920 x 1040 area
    // starting at (1920, 0) goes to (2680, 370); without the area's origin it would land on
    // another screen.
    window->setPosition((area.width() - window->width()) / 2 + area.x(),
                        (area.height() - window->height()) / 2 + area.y());
}

void dragWindow(QObject* object)
{
    if (auto* window = qobject_cast<QWindow*>(object))
        window->startSystemMove();
}

void styleSetup(QWindow* window)
{
    if (window == nullptr)
        return;
    // Remembered for reshowSetup, which may dock it on a different screen: here the primary one,
    // there the one under the pointer.
    helper().setupWindow = window;
    dockRight(window);
}

void reshowSetup()
{
    QWindow* window = helper().setupWindow;
    if (window == nullptr)
        return;
    dockRight(window, screenUnderPointer());
    window->show();
    window->raise();
}

void dockRight(QWindow* window, QScreen* screen)
{
    if (window == nullptr)
        return;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = workAreaOf(screen);
    // The width is kept, and the position below depends on it: a 420-wide window in a 1920-wide
    // area at 0 goes to x = 1500.
    if (window->height() != area.height())
        window->resize(window->width(), area.height());
    window->setPosition(area.x() + area.width() - window->width(), area.y());
}

void coverWorkArea(QWindow* window)
{
    if (window == nullptr)
        return;
    // iconX measures from this window until forgetGuide is called or the window is destroyed.
    helper().guideWindow = window;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(workAreaOf(screen));
}

void forgetGuide()
{
    helper().guideWindow = nullptr;
}

void placeTopLeft(QWindow* window)
{
    if (window == nullptr)
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->setPosition(workAreaOf(screen).topLeft());
}

void activateApp()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            window->requestActivate();
            return;
        }
    }
}

QString describeFrame(QWindow* window)
{
    // The handle is checked before winId(), which would otherwise create the native window as a
    // side effect.
    if (window == nullptr || window->handle() == nullptr)
        return QString();
    const HWND handle = reinterpret_cast<HWND>(window->winId());
    RECT outer{};
    RECT client{};
    if (!GetWindowRect(handle, &outer) || !GetClientRect(handle, &client))
        return QString();
    const long clientWidth = client.right - client.left;
    // Qt's width is in device-independent pixels, so it is scaled to compare with the client
    // rectangle: 401 at a ratio of 1.25 is 501.25, rounded to 501.
    const long scene = std::lround(window->width() * window->devicePixelRatio());
    return QStringLiteral("outer %1, client %2, scene %3, short by %4")
        .arg(outer.right - outer.left)
        .arg(clientWidth)
        .arg(scene)
        .arg(clientWidth - scene);
}

void holdAwake()
{
    HelperState& state = helper();
    if (state.awakeHeld)
        return;
    // A refused request changes nothing the program could do better; the hold stands.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    state.awakeHeld = true;
    LidCloseHold::process().holdLidClose();
}

void releaseAwake()
{
    // Called before the flag is checked, so the lid-close release does not depend on awakeHeld.
    LidCloseHold::process().releaseLidClose();
    HelperState& state = helper();
    if (!state.awakeHeld)
        return;
    // ES_CONTINUOUS alone clears the earlier requirements. They belong to the calling thread, so
    // the release must come from the thread that took the hold.
    SetThreadExecutionState(ES_CONTINUOUS);
    state.awakeHeld = false;
}

} // namespace Vonari::NativeHelper
