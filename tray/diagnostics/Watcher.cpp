/*
 * Logs what happens to each watched window and raises an alarm when one keeps appearing and
 * disappearing. watchWindow() attaches a Watcher as a child of the window, where signals and an
 * event filter become notes that carry the time since the previous one and go into a short
 * history. Every visibility change also passes through checkLoop(), which on too many changes in a
 * short span logs that history and sets the flag behind uiLoopDetected(). The clock, the list of
 * watchers and that flag are shared in one WatchState.
 */
#include "diagnostics/Watcher.h"

#include "base/Clock.h"
#include "common/TrayLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>

namespace Vonari {

namespace {

constexpr char kCategory[] = "ui";
constexpr int kGeometryDelayMs = 120;
constexpr int kFramesIntervalMs = 1000;
// Notes kept per window for the loop report; older ones drop out.
constexpr qsizetype kHistoryLength = 24;
constexpr qint64 kLoopSpanMs = 2000;
// Six changes within the span amount to three rounds of showing and hiding.
constexpr std::size_t kLoopChanges = 6;
// A loop that goes on is reported again only after this pause, so the report does not flood the
// log.
constexpr qint64 kLoopReportGapMs = 5000;

// Handed in by the tray's top, where the native helpers live.
FrameDescriber frameDescriber = nullptr;

// The platform's account of the window's frame, after a space; nothing without a describer.
QString describedFrame(QWindow* window)
{
    return frameDescriber != nullptr ? QLatin1Char(' ') + frameDescriber(window) : QString();
}

struct FlagName
{
    Qt::WindowType flag;
    const char* text;
};

// These values share bits, Qt::Dialog containing the bit of Qt::Window for one, so the masked
// value has to be compared as a whole.
constexpr FlagName kWindowTypes[] = {
    {Qt::Window, "Window"}, {Qt::Dialog, "Dialog"},   {Qt::Popup, "Popup"},
    {Qt::Tool, "Tool"},     {Qt::ToolTip, "ToolTip"}, {Qt::SplashScreen, "Splash"},
};

// Independent bits, tested one by one; their order here is their order in the text.
constexpr FlagName kWindowFlags[] = {
    {Qt::FramelessWindowHint, "Frameless"},
    {Qt::WindowStaysOnTopHint, "OnTop"},
    {Qt::WindowStaysOnBottomHint, "OnBottom"},
    {Qt::NoDropShadowWindowHint, "NoShadow"},
    {Qt::WindowDoesNotAcceptFocus, "NoFocus"},
    {Qt::WindowTransparentForInput, "NoInput"},
    {Qt::BypassWindowManagerHint, "BypassWM"},
    {Qt::CustomizeWindowHint, "Customize"},
    {Qt::WindowTitleHint, "Title"},
    {Qt::WindowCloseButtonHint, "Close"},
};

// Indexed by QWindow::Visibility.
constexpr const char* kVisibilityNames[] = {"hidden",    "auto",      "windowed",
                                            "minimized", "maximized", "fullscreen"};

struct StateName
{
    Qt::ApplicationState state;
    const char* text;
};

constexpr StateName kApplicationStates[] = {
    {Qt::ApplicationSuspended, "suspended"},
    {Qt::ApplicationHidden, "hidden"},
    {Qt::ApplicationInactive, "inactive"},
    {Qt::ApplicationActive, "active"},
};

const char* visibilityName(QWindow::Visibility visibility)
{
    // A negative value becomes huge in the cast, so the single comparison catches both ends.
    const auto index = std::size_t(visibility);
    return index < std::size(kVisibilityNames) ? kVisibilityNames[index] : "?";
}

const char* applicationStateName(Qt::ApplicationState state)
{
    // Searched, not indexed: Qt numbers these states 0, 1, 2 and 4.
    const auto* found = std::find_if(std::begin(kApplicationStates), std::end(kApplicationStates),
                                     [state](const StateName& entry) { return entry.state == state; });
    return found != std::end(kApplicationStates) ? found->text : "?";
}

// The values streamed one after the other, as the log streams them.
template <typename... Values>
QString textOf(const Values&... values)
{
    QString text;
    QTextStream stream(&text);
    (stream << ... << values);
    stream.flush();
    return text;
}

// One window's watcher, owned by the window.
class Watcher final : public QObject
{
public:
    Watcher(QObject* target, const QString& name);

    bool eventFilter(QObject* watched, QEvent* event) override;

    const QString& name() const { return m_name; }
    void writeSummary() const;

private:
    void note(const QString& text);
    void noteVisible(bool visible);
    void checkLoop();
    void startGeometryDelay();
    void logGeometry();
    void sceneGraphError(QQuickWindow::SceneGraphError error, const QString& message);
    void writeFrames();

    // Both read false once the window is gone, or when the target was no window.
    bool isVisible() const { return m_window && m_window->isVisible(); }
    bool isExposed() const { return m_window && m_window->isExposed(); }

    QPointer<QWindow> m_window; // null when the target is no window or has been destroyed
    QString m_name;
    QTimer m_geometryTimer{this};
    QTimer m_fpsTimer{this};
    std::deque<qint64> m_visibilityTimes; // the changes of the last loop span, oldest first
    QStringList m_history;                // the last notes, oldest first
    // Empty until the first note and the first report: a clock reading of 0 is a real time.
    std::optional<qint64> m_lastNoteAt;
    std::optional<qint64> m_lastLoopReportAt;
    // Counted over the watcher's whole life, unlike the visibility times, which cover only the
    // loop span.
    int m_shows = 0;
    int m_hides = 0;
    // Raised on the render thread of a threaded scene graph, taken by the frames timer here.
    std::atomic<int> m_frames{0};
};

// The module's process-wide state; GUI thread only.
struct WatchState
{
    // Not owned; a clock set through setUiClock() has to outlive its use here.
    Clock* clock = &Clock::steady();
    std::optional<int64_t> clockStartNs;
    QList<QPointer<Watcher>> watchers; // in the order of attachment; dead entries are skipped
    // Stays true once any watcher has reported a loop.
    bool loopDetected = false;
    bool applicationHooked = false;
};

WatchState& watchState()
{
    static WatchState state;
    return state;
}

// Milliseconds on the user-interface clock, which starts at its first reading.
qint64 uiNow()
{
    WatchState& state = watchState();
    const int64_t now = state.clock->nowNs();
    // The first reading becomes the zero point, so that call returns 0.
    if (!state.clockStartNs)
        state.clockStartNs = now;
    // Whole milliseconds, the rest cut off: 12900000 ns on a start of 5000000 ns gives 7.
    return (now - *state.clockStartNs) / 1'000'000;
}

Watcher* watcherOf(const QObject* window)
{
    for (const QPointer<Watcher>& watcher : std::as_const(watchState().watchers)) {
        // The parent identifies the watched object, because watchWindow() makes the window the
        // watcher's parent. Entries whose watcher was destroyed read as null.
        if (watcher && watcher->parent() == window)
            return watcher;
    }
    return nullptr;
}

// A target that is no window still gets a watcher, with its name and a line in the summary, but
// none of the connections below.
Watcher::Watcher(QObject* target, const QString& name)
    : QObject(target), m_window(qobject_cast<QWindow*>(target)), m_name(name)
{
    if (m_window) {
        QWindow* window = m_window;
        window->installEventFilter(this);
        connect(window, &QWindow::visibleChanged, this, &Watcher::noteVisible);
        connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            note(QStringLiteral("visibility=") + QLatin1String(visibilityName(visibility)));
        });
        connect(window, &QWindow::activeChanged, this, [this] {
            note(textOf("active=", int(m_window && m_window->isActive())));
        });
        connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            note(QStringLiteral("screen=") +
                 (screen != nullptr ? screen->name() : QStringLiteral("(none)")));
        });
        // All four signals feed one delay, so a move combined with a resize gives one line instead
        // of up to four.
        for (const auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged,
                                   &QWindow::heightChanged})
            connect(window, changed, this, &Watcher::startGeometryDelay);
    }
    if (auto* quick = qobject_cast<QQuickWindow*>(m_window)) {
        // A threaded scene graph emits these on its render thread; they reach this object
        // queued, except the swapped frame, which only counts.
        connect(quick, &QQuickWindow::sceneGraphError, this, &Watcher::sceneGraphError);
        connect(quick, &QQuickWindow::sceneGraphInitialized, this,
                [this] { note(QStringLiteral("sceneGraphInitialized")); });
        connect(quick, &QQuickWindow::sceneGraphInvalidated, this,
                [this] { note(QStringLiteral("sceneGraphInvalidated")); });
        // The direct connection runs on the emitting thread and saves a queued event for every
        // frame. For that reason it may touch nothing but the atomic counter.
        connect(
            quick, &QQuickWindow::frameSwapped, this,
            [this] { m_frames.fetch_add(1, std::memory_order_relaxed); }, Qt::DirectConnection);
    }

    m_geometryTimer.setSingleShot(true);
    m_geometryTimer.setInterval(kGeometryDelayMs);
    connect(&m_geometryTimer, &QTimer::timeout, this, &Watcher::logGeometry);
    m_fpsTimer.setInterval(kFramesIntervalMs);
    connect(&m_fpsTimer, &QTimer::timeout, this, &Watcher::writeFrames);
    // Decided once, here: a watcher created while verbose logging is off never starts its frames
    // timer.
    if (TrayLog::isVerbose())
        m_fpsTimer.start();

    TrayLog::info(kCategory) << m_name << " watching, flags="
                             << windowFlagsText(m_window ? m_window->flags() : Qt::WindowFlags())
                             << " visible=" << int(isVisible()) << " exposed=" << int(isExposed());
}

// Reports the expose and returns false, so the window still receives it.
bool Watcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && m_window && watched == m_window)
        note(textOf("expose exposed=", int(isExposed())));
    return false;
}

void Watcher::writeSummary() const
{
    TrayLog::info(kCategory) << m_name << " shows=" << m_shows << " hides=" << m_hides
                             << " visible=" << int(isVisible()) << " exposed=" << int(isExposed());
}

void Watcher::note(const QString& text)
{
    const qint64 now = uiNow();
    // The first note has no predecessor and shows +0ms.
    const qint64 delta = m_lastNoteAt ? now - *m_lastNoteAt : 0;
    m_lastNoteAt = now;
    m_history.append(textOf('+', delta, "ms ", text));
    // One entry in, at most one out, so the history never grows past its limit.
    if (m_history.size() > kHistoryLength)
        m_history.removeFirst();
    TrayLog::info(kCategory) << m_name << ' ' << text << " (+" << delta << "ms)";
}

// Bound to visibleChanged, so each change counts as exactly one show or one hide.
void Watcher::noteVisible(bool visible)
{
    ++(visible ? m_shows : m_hides);
    const QRect geometry = m_window ? m_window->geometry() : QRect(0, 0, 0, 0);
    // The geometry reads width, height, x, y: "geom=400x300+10+20".
    note(textOf("visible=", int(visible), " exposed=", int(isExposed()), " geom=",
                geometry.width(), 'x', geometry.height(), '+', geometry.x(), '+', geometry.y()));
    // After the note, so that the change that completes a loop is itself part of the history
    // printed for it.
    checkLoop();
}

// Keeps a sliding window of change times. With changes at 0, 300, 600, 900, 1200 and 1500 ms, the
// sixth one reports "6 times in 1500ms".
void Watcher::checkLoop()
{
    const qint64 now = uiNow();
    m_visibilityTimes.push_back(now);
    // The time just added differs from `now` by 0, so the loop stops at it at the latest and
    // front() always has an element. A change at 2400 ms drops those at 0 and 300 and keeps the
    // one at 600.
    while (now - m_visibilityTimes.front() > kLoopSpanMs)
        m_visibilityTimes.pop_front();
    if (m_visibilityTimes.size() < kLoopChanges)
        return;
    // Times go on being collected during the pause, so a loop still running is reported at its
    // first change after it: one reported at 1500 ms comes up again from 6500 ms on.
    if (m_lastLoopReportAt && now - *m_lastLoopReportAt < kLoopReportGapMs)
        return;
    m_lastLoopReportAt = now;
    watchState().loopDetected = true;
    TrayLog::error(kCategory) << "LOOP " << m_name << " changed visibility "
                              << qsizetype(m_visibilityTimes.size()) << " times in "
                              << now - m_visibilityTimes.front() << "ms; recent history follows";
    for (const QString& entry : m_history)
        TrayLog::error(kCategory) << "  loop| " << entry;
}

// Later changes do not restart the delay, so a long drag is logged about every 120 ms and not only
// when it ends.
void Watcher::startGeometryDelay()
{
    // The first change of a burst starts the delay; the line shows where the burst ended.
    if (!m_geometryTimer.isActive())
        m_geometryTimer.start();
}

// Reads the values when the delay runs out, not those that came with the signals.
void Watcher::logGeometry()
{
    if (!m_window)
        return;
    const QWindow& window = *m_window;
    const QMargins frame = window.frameMargins();
    const QScreen* screen = window.screen();
    TrayLog::trace(kCategory) << m_name << " geometry " << window.width() << 'x'
                              << window.height() << '+' << window.x() << '+' << window.y()
                              << " dpr=" << window.devicePixelRatio() << " frame=" << frame.left()
                              << ',' << frame.top() << ',' << frame.right() << ','
                              << frame.bottom() << " dpi="
                              << (screen != nullptr ? screen->logicalDotsPerInch() : 0.0)
                              << " screen="
                              << (screen != nullptr ? screen->name() : QStringLiteral("?"))
                              << describedFrame(m_window);
}

// Being connected to this signal also replaces Qt Quick's default reaction, which is to print the
// message and end the application.
void Watcher::sceneGraphError(QQuickWindow::SceneGraphError error, const QString& message)
{
    TrayLog::error(kCategory) << m_name << " sceneGraphError "
                              << (error == QQuickWindow::ContextNotAvailable ? "ContextNotAvailable"
                                                                             : "unknown")
                              << ": " << message;
}

void Watcher::writeFrames()
{
    // Reads and clears in one step, so a frame counted on the render thread meanwhile is not lost.
    // As the timer fires once a second, the count is the rate; an idle window writes no line.
    const int frames = m_frames.exchange(0, std::memory_order_relaxed);
    if (frames > 0)
        TrayLog::trace(kCategory) << m_name << " frames/s=" << frames;
}

} // namespace

void watchWindow(QObject* window, const QString& name)
{
    // Null is ignored, and so is a second call for the same window, which keeps its first name.
    if (window == nullptr || watcherOf(window) != nullptr)
        return;
    // The window owns the watcher and deletes it along with itself; the list holds only guarded
    // pointers, which then turn null.
    watchState().watchers.append(QPointer<Watcher>(new Watcher(window, name)));
}

void setFrameDescriber(FrameDescriber describe)
{
    // Null switches the extra text off again; describedFrame() then adds nothing.
    frameDescriber = describe;
}

void watchApplication()
{
    WatchState& state = watchState();
    // A repeated call would connect the handlers again and double every line.
    if (state.applicationHooked)
        return;
    state.applicationHooked = true;
    uiNow(); // starts the clock
    QGuiApplication* application = qGuiApp;
    if (application == nullptr)
        return;
    // The application is the context object too, so the connection lasts as long as it does and
    // needs no watcher.
    QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                     [](Qt::ApplicationState applicationState) {
                         TrayLog::info(kCategory)
                             << "app state=" << applicationStateName(applicationState);
                     });
    QObject::connect(application, &QGuiApplication::focusWindowChanged, application,
                     [](QWindow* window) {
                         TrayLog::info(kCategory) << "focus -> " << windowLabel(window);
                     });
}

// With area "menu", action "open" and detail "probe script" the line reads "act menu open (probe
// script)"; an empty detail leaves out the brackets.
void uiAct(const QString& area, const char* what, const QString& detail)
{
    TrayLog::Line line = TrayLog::info(kCategory);
    line << "act " << area << ' ' << what;
    if (!detail.isEmpty())
        line << " (" << detail << ')';
}

// Goes through the windows in the order they were attached; a window destroyed before this call
// has taken its counts with it and gets no line.
void uiSummary()
{
    TrayLog::section(QStringLiteral("ui summary"));
    for (const QPointer<Watcher>& watcher : std::as_const(watchState().watchers)) {
        if (watcher)
            watcher->writeSummary();
    }
    TrayLog::info(kCategory) << "loopDetected=" << int(watchState().loopDetected);
}

bool uiLoopDetected()
{
    return watchState().loopDetected;
}

// Takes the first name available: the one given to watchWindow(), then the title, then the class,
// as in "<QQuickWindow>".
QString windowLabel(QWindow* window)
{
    if (window == nullptr)
        return QStringLiteral("(none)");
    if (const Watcher* watcher = watcherOf(window))
        return watcher->name();
    if (!window->title().isEmpty())
        return window->title();
    return QStringLiteral("<%1>").arg(QLatin1String(window->metaObject()->className()));
}

// Gives the type first, then each hint that is set: "Tool|Frameless|OnTop". A type missing from
// the table is shown in hex, so empty flags, as logged for a target that is no window, read
// "type=0x0".
QString windowFlagsText(Qt::WindowFlags flags)
{
    const int type = int(flags & Qt::WindowType_Mask);
    const auto* known =
        std::find_if(std::begin(kWindowTypes), std::end(kWindowTypes),
                     [type](const FlagName& entry) { return int(entry.flag) == type; });
    QStringList words{known != std::end(kWindowTypes)
                          ? QString::fromLatin1(known->text)
                          : QStringLiteral("type=0x") + QString::number(type, 16)};
    for (const FlagName& entry : kWindowFlags) {
        if (flags.testFlag(entry.flag))
            words.append(QString::fromLatin1(entry.text));
    }
    return words.join(u'|');
}

// The next reading starts again from 0. Times already stored in the watchers stay on the old
// scale, so the clock belongs in place before the first note.
void setUiClock(Clock& clock)
{
    WatchState& state = watchState();
    state.clock = &clock;
    state.clockStartNs.reset();
}

} // namespace Vonari
