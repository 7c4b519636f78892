/*
 * Gives frameless Qt windows the style bits of a framed one and, except for the bordered flyout,
 * turns the area of that frame into client area. frameWindow records the window and its kind in a
 * shared table, chooses the treatment by Windows build and writes mark and style. From then on the
 * native filter answers messages by the mark, while the event filter calls frameWindow again with
 * the recorded kind. A margin set through extendFrame has to come after framing, which writes its
 * own.
 */
#include "skin/WindowFrame.h"

#include "base/WideString.h"
#include "common/TrayLog.h"
#include "windows/WindowsBuild.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <dwmapi.h>
#include <windows.h>
#include <winuser.h>

#include <cstdint>

namespace Vonari {

namespace {

constexpr char kFrameCategory[] = "frame";
constexpr uint32_t kWindows10 = 10240;
// Changes only the wording of the report; the corner preference is requested from build 10240 on,
// and its result is not looked at.
constexpr uint32_t kRoundedCornersBuild = 22000;

constexpr LPCWSTR kFrameProperty = W("VonariFrame");
// A mark must not be 0: GetPropW returns null for a window without the property, and the filter
// takes null as not framed.
constexpr intptr_t kFrameless = 1;
constexpr intptr_t kBordered = 2;

constexpr DWORD kTransitionsForceDisabled = 3; // DWMWA_TRANSITIONS_FORCEDISABLED
constexpr DWORD kCornerPreference = 33;        // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kRoundCorners = 2;
constexpr DWORD kSmallRoundCorners = 3;

// Framed from build 10240: a framed, resizable window without minimise and maximise boxes.
constexpr LONG_PTR kFramedDropped = WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr LONG_PTR kFramedAdded = WS_CAPTION | WS_THICKFRAME;
// The flyout before build 10240: a thin border and a sizing frame, no caption or boxes.
constexpr LONG_PTR kBorderedDropped = WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so adding the first while dropping the second
// leaves a border with no title bar.
constexpr LONG_PTR kBorderedAdded = WS_BORDER | WS_THICKFRAME;
static_assert(kFramedDropped == 0x30000 && kFramedAdded == 0xC40000 &&
              kBorderedDropped == 0x4B0000 && kBorderedAdded == 0x840000);

// Nothing moves or is reordered; the system recomputes the frame.
constexpr UINT kFrameChanged = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                               SWP_FRAMECHANGED | SWP_NOOWNERZORDER;
static_assert(kFrameChanged == 0x237);

QHash<QObject*, int>& framedTable()
{
    static QHash<QObject*, int> table;
    return table;
}

// winId() creates the native window if there is none yet, so even asking for the handle can have
// that effect.
HWND handleOf(QWindow* window)
{
    return window != nullptr ? reinterpret_cast<HWND>(window->winId()) : nullptr;
}

quint64 handleNumber(HWND handle)
{
    return quint64(reinterpret_cast<quintptr>(handle));
}

void setMargins(HWND handle, int margin)
{
    const MARGINS margins{margin, margin, margin, margin};
    DwmExtendFrameIntoClientArea(handle, &margins);
}

void setFrameAttribute(HWND handle, DWORD attribute, DWORD value)
{
    DwmSetWindowAttribute(handle, attribute, &value, sizeof value);
}

// Gives the window the frame's style bits and mark; false, with nothing done, when both are in
// place already.
bool markAndStyle(HWND handle, LONG_PTR dropped, LONG_PTR added, intptr_t mark)
{
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    // For example, 0x960B0000 framed from build 10240 loses 0x30000 and gains 0xC40000, giving
    // 0x96CC0000; a second pass computes the same value, so nothing is written again.
    const LONG_PTR framed = (style & ~dropped) | added;
    if (style == framed && GetPropW(handle, kFrameProperty) != nullptr)
        return false;
    // The mark goes on before the style and the later SetWindowPos, so that the filter already
    // knows the window when the system asks for its new frame.
    SetPropW(handle, kFrameProperty, reinterpret_cast<HANDLE>(mark));
    SetWindowLongPtrW(handle, GWL_STYLE, framed);
    return true;
}

// Answers the non-client messages of marked windows, so that their whole area is client area.
class FrameHook : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        // Qt uses this type for messages arriving at a window procedure, which is where sent
        // messages such as WM_NCCALCSIZE turn up.
        if (eventType != QByteArrayLiteral("windows_generic_MSG"))
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        const HANDLE mark = GetPropW(msg->hwnd, kFrameProperty);
        if (mark == nullptr)
            return false;
        switch (msg->message) {
        case WM_NCCALCSIZE:
            // The bordered flyout keeps the border the system computes.
            if (reinterpret_cast<intptr_t>(mark) != kFrameless)
                return false;
            *result = 0;
            return true;
        case WM_NCHITTEST:
            // Moving and sizing are the pages' business.
            *result = HTCLIENT;
            return true;
        default:
            return false;
        }
    }
};

// Puts the frame back when Qt shows or exposes a framed window, since Qt may have reset the
// style meanwhile.
class Keeper : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Expose)
            return false;
        const auto found = framedTable().constFind(watched);
        if (found != framedTable().constEnd() && watched->isWindowType())
            frameWindow(watched, found.value());
        return false;
    }
};

// The first call installs the native filter on the application, so a QCoreApplication must exist
// by then. The static initialiser runs once, which keeps it to one filter and one Keeper for all
// windows.
Keeper* keeper()
{
    static Keeper* const instance = [] {
        QCoreApplication::instance()->installNativeEventFilter(new FrameHook);
        return new Keeper;
    }();
    return instance;
}

void registerWindow(QWindow* window)
{
    window->installEventFilter(keeper());
    // By the time destroyed is emitted the object is no longer a QWindow, so the table is keyed by
    // QObject pointer and the pointer is used only as a key.
    QObject::connect(window, &QObject::destroyed, window,
                     [](QObject* gone) { framedTable().remove(gone); });
}

void frameFrom10(HWND handle, bool flyout)
{
    if (!markAndStyle(handle, kFramedDropped, kFramedAdded, kFrameless))
        return;
    setMargins(handle, 1);
    const DWORD corner = flyout ? kSmallRoundCorners : kRoundCorners;
    setFrameAttribute(handle, kCornerPreference, corner);
    if (flyout)
        setFrameAttribute(handle, kTransitionsForceDisabled, TRUE);
    // Comes last: SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE, and only then do the new
    // style bits take effect on the window's frame.
    SetWindowPos(handle, nullptr, 0, 0, 0, 0, kFrameChanged);
    TrayLog::trace(kFrameCategory) << "framed " << (flyout ? "flyout" : "window")
                              << " hwnd=" << handleNumber(handle) << " corner=" << corner;
}

void frameBefore10(HWND handle, bool flyout)
{
    if (!flyout) {
        // Without the mark the native filter passes over the window; its style bits are left as
        // they are.
        RemovePropW(handle, kFrameProperty);
        return;
    }
    if (!markAndStyle(handle, kBorderedDropped, kBorderedAdded, kBordered))
        return;
    SetWindowPos(handle, nullptr, 0, 0, 0, 0, kFrameChanged);
    TrayLog::trace(kFrameCategory) << "framed flyout with the system's border hwnd="
                              << handleNumber(handle);
}

} // namespace

void frameWindow(QObject* object, int kind)
{
    auto* window = qobject_cast<QWindow*>(object);
    const HWND handle = handleOf(window);
    if (handle == nullptr)
        return;
    // Must be tested before the insert below, or no window would ever be registered; registering
    // on each call would pile up destroyed connections.
    if (!framedTable().contains(window))
        registerWindow(window);
    framedTable().insert(window, kind);
    const bool flyout = kind == kFlyoutFrame;
    if (beforeWindows10())
        frameBefore10(handle, flyout);
    else
        frameFrom10(handle, flyout);
}

void extendFrame(QWindow* window, bool sheet)
{
    const HWND handle = handleOf(window);
    if (handle == nullptr || beforeWindows10())
        return;
    // A margin of -1 is the compositor's value for extending the frame over the whole client area.
    setMargins(handle, sheet ? -1 : 1);
}

void frameReport()
{
    TrayLog::section(QStringLiteral("frame"));
    BOOL shadows = FALSE;
    // Shadows count as on only if the query succeeds and the setting is set; a failed query
    // reports 0.
    const bool shadowsOn = SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadows, 0) && shadows;
    const uint32_t build = windowsBuild();
    TrayLog::info(kFrameCategory) << "system frame on a frameless window: shadows=" << int(shadowsOn)
                             << " corners=" << (build >= kRoundedCornersBuild ? "rounded" : "square")
                             << " build=" << build;
    TrayLog::info(kFrameCategory) << "the compositor draws the shadow and the corner, and follows "
                                "Performance Options > show shadows under windows while the "
                                "window is open";
}

bool beforeWindows10()
{
    return windowsBuild() < kWindows10;
}

const QHash<QObject*, int>& framedWindows()
{
    return framedTable();
}

} // namespace Vonari
