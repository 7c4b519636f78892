/*
 * Walks the tray's windows through a fixed script and waits at each step until the window has
 * settled. run() turns the hooks into a list of steps, and one step function works through it:
 * act, settle(), for a named step also settleStill() and shoot(), then the next step. Each wait is
 * a Settler that registers itself in a process-wide set, through which recheckAll() can wake it. A
 * wait ends on its condition or on its time limit, and the run goes on either way, so a stuck
 * window delays the script without halting it.
 */
#include "diagnostics/UiProbe.h"

#include "common/TrayLog.h"
#include "diagnostics/StillPicture.h"
#include "diagnostics/Watcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace Vonari::UiProbe {

namespace {

constexpr char kCategory[] = "probe";
constexpr int kDefaultSeconds = 8;
constexpr int kPollMs = 16;
constexpr char kAdvancedName[] = "advanced";
constexpr char kScriptDetail[] = "probe script";

// Returned by reference so that setGeometryHook() can assign into it; an empty function means no
// hook.
GeometryHook& geometryHook()
{
    static GeometryHook hook;
    return hook;
}

class Settler;

// The unfinished waits. The set owns nothing: a Settler enters in its constructor and leaves in
// finish() or its destructor.
QSet<Settler*>& liveSettlers()
{
    static QSet<Settler*> settlers;
    return settlers;
}

// Watches one window until it has settled (or until the limit), calls back once and deletes
// itself. Every event that can change a window's state makes it look again at once; the poll
// catches what no event announces.
class Settler final : public QObject
{
public:
    Settler(std::function<bool()> ready, std::function<QWindow*()> window, bool waitForPlacement,
            int timeoutMs, std::function<void()> done)
        : m_ready(std::move(ready))
        , m_window(std::move(window))
        , m_waitForPlacement(waitForPlacement)
        , m_done(std::move(done))
    {
        liveSettlers().insert(this);
        // On the application object the filter sees the events of every window, including one
        // created after the wait began.
        QCoreApplication::instance()->installEventFilter(this);
        m_giveUpTimer.setSingleShot(true);
        connect(&m_giveUpTimer, &QTimer::timeout, this, &Settler::giveUp);
        m_giveUpTimer.start(timeoutMs);
        m_pollTimer.setInterval(kPollMs);
        connect(&m_pollTimer, &QTimer::timeout, this, &Settler::check);
        m_pollTimer.start();
        // Last in the constructor because it may finish at once, and finish() undoes the
        // registration, filter and timers set up above.
        check();
    }

    // A Settler torn down before it finished (the application going away) must not stay
    // reachable through the set.
    ~Settler() override { liveSettlers().remove(this); }

    Settler(const Settler&) = delete;
    Settler& operator=(const Settler&) = delete;

    // Only listens: the result is false throughout, so each event still reaches its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Expose:
        case QEvent::PlatformSurface:
            // The filter runs before the window handles the event, so the look is put off to the
            // next turn of the event loop. The timer call is bound to this object and lapses when
            // it is deleted.
            if (watched->isWindowType())
                QTimer::singleShot(0, this, &Settler::check);
            break;
        default:
            break;
        }
        return false;
    }

    // One look at the state: the condition first, then visible and exposed, then what a Quick
    // window has drawn. Any test that fails leaves the wait pending for the next look.
    void check()
    {
        // A look already queued can still arrive between finish() and the deferred deletion.
        if (m_finished)
            return;
        // A missing condition counts as fulfilled.
        const bool readyNow = !m_ready || m_ready();
        QWindow* w = m_window ? m_window() : nullptr;
        auto* quick = qobject_cast<QQuickWindow*>(w);
        const auto bit = [](bool value) { return value ? 1 : 0; };
        const QString status = QStringLiteral("ready=%1 window=%2 visible=%3 exposed=%4 shown=%5")
                                   .arg(bit(readyNow))
                                   .arg(bit(w != nullptr))
                                   .arg(bit(w != nullptr && w->isVisible()))
                                   .arg(bit(w != nullptr && w->isExposed()))
                                   .arg(bit(m_shown));
        // Logged only when it differs, since the poll would otherwise write the same line every 16
        // ms.
        if (status != m_lastStatus) {
            m_lastStatus = status;
            TrayLog::info(kCategory) << "waiting " << status;
        }
        if (!readyNow)
            return;
        // With no window to watch, or none returned, the condition alone ends the wait.
        if (w != nullptr) {
            if (!w->isVisible() || !w->isExposed())
                return;
            if (quick != nullptr && !settledQuick(quick))
                return;
        }
        finish();
    }

private:
    // Decides in one of two ways: by the height the window has reached on screen, or by a frame
    // swapped after this wait hooked the window.
    bool settledQuick(QQuickWindow* quick)
    {
        // With 420 as the window's height, a hook rectangle 300 high keeps the wait going and one
        // of 420 ends it. Without a hook rectangle both heights come from the window, and only the
        // scene graph decides.
        if (m_waitForPlacement) {
            // A window the system has not placed yet still has its full height to come.
            return quick->isSceneGraphInitialized() && geometryOf(quick).height() >= quick->height();
        }
        if (m_shown)
            return true;
        // Each poll can come through here; without the set every look would add another connection
        // to the same window.
        if (!m_hookedWindows.contains(quick)) {
            m_hookedWindows.insert(quick);
            // Swapped on the render thread, handled here on the GUI thread.
            connect(quick, &QQuickWindow::frameSwapped, this, &Settler::onFrameSwapped);
        }
        // An idle Quick window renders nothing by itself, so no swap would come without asking for
        // a frame.
        quick->requestUpdate();
        return false;
    }

    // The flag goes up before the look, so that settledQuick() lets this very look pass.
    void onFrameSwapped()
    {
        m_shown = true;
        check();
    }

    // Ends the wait just as success does, `done` included; only this warning tells the two apart.
    void giveUp()
    {
        TrayLog::warning(kCategory) << "gave up waiting after " << m_giveUpTimer.interval() << "ms";
        finish();
    }

    // The flag is set first, so a second call returns at once, and the set is left before `done`
    // runs, so a recheckAll() from inside the callback no longer finds this wait.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_giveUpTimer.stop();
        m_pollTimer.stop();
        liveSettlers().remove(this);
        QCoreApplication::instance()->removeEventFilter(this);
        // Called from a local copy, so the callback and what it captured last until it returns,
        // whatever becomes of this object meanwhile.
        const std::function<void()> done = m_done;
        deleteLater();
        if (done)
            done();
    }

    std::function<bool()> m_ready;
    std::function<QWindow*()> m_window;
    bool m_waitForPlacement;
    std::function<void()> m_done;
    // Used for comparing addresses only; the pointers are not followed.
    QSet<QQuickWindow*> m_hookedWindows;
    QTimer m_giveUpTimer;
    QTimer m_pollTimer;
    // Raised by the first swap seen and kept for the rest of the wait.
    bool m_shown = false;
    QString m_lastStatus;
    bool m_finished = false;
};

// One step of the run; an empty name means the step takes no shot.
struct Step
{
    const char* name;
    std::function<void()> act;
    std::function<bool()> ready;
    // Empty in the closing steps, where the condition alone decides.
    std::function<QWindow*()> window;
    bool waitForPlacement = false;
};

// The step's action: the user-interface action entry when it has an area, then the hook.
std::function<void()> acting(const char* area, const char* action, std::function<void()> hook)
{
    // The two pointers are captured as they are, so the text must outlive the step; buildSteps()
    // passes string literals.
    return [area, action, hook = std::move(hook)] {
        if (area != nullptr)
            uiAct(QString::fromLatin1(area), action, QString::fromLatin1(kScriptDetail));
        if (hook)
            hook();
    };
}

// Without the hook the result is an empty function, which acting() skips; a wrapper around an
// empty hook would throw when called.
std::function<void()> advancedShown(const Hooks& hooks, bool show)
{
    if (!hooks.showAdvanced)
        return {};
    return [showAdvanced = hooks.showAdvanced, show] { showAdvanced(show); };
}

// The condition must not be empty, since calling an empty std::function throws; buildSteps()
// passes only filled ones.
std::function<bool()> negation(std::function<bool()> condition)
{
    return [condition = std::move(condition)] { return !condition(); };
}

// The script itself: menu open, close, reopen, close, then the advanced window open and close.
// Steps that open have a name and are shot; steps that close wait for the window to stop being
// visible.
QList<Step> buildSteps(const Hooks& hooks)
{
    std::function<bool()> menuVisible = hooks.menuVisible;
    // Without a visibility hook the window answers for itself. No window counts as not visible, so
    // a closing step also ends when the window is gone.
    if (!menuVisible) {
        menuVisible = [menuWindow = hooks.menuWindow] {
            QWindow* window = menuWindow ? menuWindow() : nullptr;
            return window != nullptr && window->isVisible();
        };
    }
    const std::function<bool()> advancedVisible = [] {
        QWindow* window = advancedWindow();
        return window != nullptr && window->isVisible();
    };
    const bool placed = hooks.menuWaitsForPlacement;
    return {
        {"01-menu-open", acting("menu", "open", hooks.showMenu), menuVisible, hooks.menuWindow,
         placed},
        {"", acting("menu", "close", hooks.closeMenu), negation(menuVisible), {}, false},
        {"02-menu-reopen", acting("menu", "reopen", hooks.showMenu), menuVisible,
         hooks.menuWindow, placed},
        {"", acting(nullptr, nullptr, hooks.closeMenu), negation(menuVisible), {}, false},
        {"03-advanced", acting("advanced", "open", advancedShown(hooks, true)), advancedVisible,
         &advancedWindow, false},
        {"", acting(nullptr, nullptr, advancedShown(hooks, false)), negation(advancedVisible), {},
         false},
    };
}

} // namespace

// Later arguments win over earlier ones. A shots folder without --probe leaves the seconds at 0,
// so nothing runs and no folder is made.
Plan parseOptions(const QStringList& arguments)
{
    const QLatin1String secondsOption("--probe=");
    const QLatin1String shotsOption("--probe-shots=");
    Plan plan;
    for (const QString& argument : arguments) {
        if (argument.startsWith(secondsOption)) {
            bool isNumber = false;
            const int seconds = argument.mid(secondsOption.size()).toInt(&isNumber, 10);
            // "--probe=20" gives 20; "--probe=abc", "--probe=0" and "--probe=" give the default of
            // 8.
            plan.seconds = isNumber && seconds >= 1 ? seconds : kDefaultSeconds;
        } else if (argument == QLatin1String("--probe")) {
            plan.seconds = kDefaultSeconds;
        } else if (argument.startsWith(shotsOption)) {
            plan.shotsDir = argument.mid(shotsOption.size());
        }
    }
    // A folder that cannot be made shows in each shot's "could not write" line.
    if (plan.seconds > 0 && !plan.shotsDir.isEmpty())
        QDir().mkpath(plan.shotsDir);
    return plan;
}

QString help()
{
    return QStringLiteral(
        "  --probe[=SECONDS]  open the menu, trace it, report and exit; no user needed\n"
        "  --probe-shots=DIR  save what the window drew and what reached the screen\n");
}

void setGeometryHook(GeometryHook hook)
{
    geometryHook() = std::move(hook);
}

QRect geometryOf(QWindow* window)
{
    if (window == nullptr)
        return {};
    // An empty rectangle from the hook counts as no answer.
    const QRect hooked = geometryHook() ? geometryHook()(window) : QRect();
    return hooked.isEmpty() ? window->geometry() : hooked;
}

void run(const Plan& plan, const Hooks& hooks)
{
    if (plan.seconds <= 0)
        return;
    {
        TrayLog::Line line = TrayLog::info(kCategory);
        line << "scripted run, up to " << plan.seconds << "s a window";
        if (!plan.shotsDir.isEmpty())
            line << ", shots in " << plan.shotsDir;
    }
    const auto steps = std::make_shared<const QList<Step>>(buildSteps(hooks));
    // Lets the owner of the hook wake the pending waits on a change instead of leaving them to the
    // poll.
    if (hooks.watchChanges)
        hooks.watchChanges(&recheckAll);
    // A timer takes at most INT_MAX milliseconds; a larger wait would wrap to a negative one.
    const int limitMs = int(std::min<qint64>(qint64(std::max(plan.seconds, 1)) * 1000, INT_MAX));
    const auto next = std::make_shared<int>(0);
    // The waits in progress own the step function; it holds itself weakly, so the run's state
    // goes once the last step has run.
    const auto stepFunction = std::make_shared<std::function<void()>>();
    const std::weak_ptr<std::function<void()>> self = stepFunction;
    *stepFunction = [steps, next, self, plan, hooks, limitMs] {
        if (*next < steps->size()) {
            // The index moves on before the step acts, because settle() may call back before it
            // returns and start the next step from inside this one.
            const Step step = steps->at((*next)++);
            if (step.act)
                step.act();
            // The lock gives the wait a strong reference; once run() has returned, that is what
            // keeps the step function alive.
            settle(step.ready, step.window, step.waitForPlacement, limitMs,
                   [plan, step, limitMs, continueRun = self.lock()] {
                       if (*step.name == '\0') {
                           (*continueRun)();
                           return;
                       }
                       // The window is asked for again at the shot, as it may have changed during
                       // the wait; null still gives a picture of the primary screen.
                       settleStill(step.window, limitMs, [plan, step, continueRun] {
                           shoot(plan, QString::fromLatin1(step.name),
                                 step.window ? step.window() : nullptr);
                           (*continueRun)();
                       });
                   });
            return;
        }
        uiSummary();
        TrayLog::info(kCategory) << "scripted run complete, loopDetected="
                                 << (uiLoopDetected() ? 1 : 0);
        if (hooks.quit)
            hooks.quit();
    };
    (*stepFunction)();
}

void settle(std::function<bool()> ready, std::function<QWindow*()> window, bool waitForPlacement,
            int timeoutMs, std::function<void()> done)
{
    // Not stored here: the object registers itself and goes through deleteLater() once finished.
    new Settler(std::move(ready), std::move(window), waitForPlacement, timeoutMs, std::move(done));
}

void settleStill(std::function<QWindow*()> window, int timeoutMs, std::function<void()> done)
{
    // No window is passed on: the StillPicture holds the getter and serves as the condition, so
    // settle() tests nothing else.
    settle(StillPicture(std::move(window), kStillHoldMs), {}, false, timeoutMs, std::move(done));
}

void recheckAll(bool)
{
    // A copy, because a check may finish a wait or start a new one through `done`, and both change
    // the set. New waits need no visit, having looked in their constructor.
    const QList<Settler*> snapshot = liveSettlers().values();
    for (Settler* settler : snapshot) {
        // An earlier check of this pass may have finished it, and its deletion may have run.
        if (liveSettlers().contains(settler))
            settler->check();
    }
}

// Searched anew on each call, so a window created during the run is found.
QWindow* advancedWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), [](const QWindow* window) {
        return window->objectName() == QLatin1String(kAdvancedName);
    });
    return found == windows.end() ? nullptr : *found;
}

} // namespace Vonari::UiProbe
