// Console control handlers over POSIX signals: the real thing for this process.
//
// Windows calls a process's handler routines on a thread of its own. Here the signal handler
// only writes the event into a pipe; one dispatching thread reads it and calls the routines,
// so that they run as ordinary code and may lock, allocate and post to other threads.
//
// SIGINT is CTRL_C_EVENT. SIGTERM, another process asking this one to end, is CTRL_BREAK_EVENT:
// that is the event a Windows process sends a console process to stop it, and, as with SIGTERM,
// a routine that returns TRUE lets the process go on. SIGHUP, the terminal gone, is
// CTRL_CLOSE_EVENT, the console window closed; a process started with hang-ups ignored (nohup)
// has no console to close. Log-off and shutdown have no signal here; tests end the session.
//
// The session's end asks every top-level window first (WM_QUERYENDSESSION, then WM_ENDSESSION),
// and ends whatever they answer. Its console event reaches the routines only in a process that
// has not loaded user32.dll: Windows keeps it from the others, which hear of it through their
// windows alone.
//
// Closing the console, logging off and shutting down end the process whatever the routines
// answer: once they return, or once the system's grace has passed, on the simulated clock. Their
// routines run on a thread started for the event, so that Ctrl+C and Ctrl+Break reach the
// routines meanwhile; the dispatching thread keeps the grace, as the system does.
//
// When no routine returns TRUE, the process ends by the signal, the host's own default where
// Windows' default routine calls ExitProcess. An event without a signal ends it by SIGKILL, as
// the system's termination would.

#include "Exports.h"
#include "Failures.h"
#include "SimClock.h"
#include "WindowBroadcasts.h"

#include <sim/ConsoleEvents.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

struct ConsoleEvent
{
    DWORD ctrlType;
    // The host signal that stands for it; 0 for none.
    int signal;
    // For the events after which the system ends the process: how long it lets the routines
    // run first. 0 for the others.
    DWORD graceMs;
    // For the session's end: the lParam of its window messages. Nothing for the console's own.
    std::optional<LPARAM> sessionEnd;
};

// The system's defaults for an interactive process: the hung-application time-out for a close,
// the wait-to-kill time-out for log-off and shutdown.
constexpr DWORD kCloseGraceMs = 5000;
constexpr DWORD kEndOfSessionGraceMs = 5000;

constexpr ConsoleEvent kConsoleEvents[] = {
    {CTRL_C_EVENT, SIGINT, 0, std::nullopt},
    {CTRL_BREAK_EVENT, SIGTERM, 0, std::nullopt},
    {CTRL_CLOSE_EVENT, SIGHUP, kCloseGraceMs, std::nullopt},
    {CTRL_LOGOFF_EVENT, 0, kEndOfSessionGraceMs, LPARAM(ENDSESSION_LOGOFF)},
    {CTRL_SHUTDOWN_EVENT, 0, kEndOfSessionGraceMs, LPARAM(0)},
};
// The pipe carries an event as its index in the table.
static_assert(std::size(kConsoleEvents) <= UINT8_MAX);

constexpr int64_t kBillion = 1'000'000'000;

int endingSignal(const ConsoleEvent& event)
{
    return event.signal != 0 ? event.signal : SIGKILL;
}

// The pipe's write end, -1 until the dispatcher first starts. The pipe then stays open for the
// life of the process, so the signal handler never writes to a descriptor that has been closed
// and given to another file.
std::atomic<int> eventPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void postEvent(unsigned char index)
{
    // Fails only when the pipe is full, and then the dispatcher has events enough to read.
    [[maybe_unused]] const ssize_t written = write(eventPipe.load(), &index, 1);
}

void onSignal(int number)
{
    const int savedErrno = errno;
    for (size_t index = 0; index < std::size(kConsoleEvents); ++index) {
        if (kConsoleEvents[index].signal == number)
            postEvent(static_cast<unsigned char>(index));
    }
    errno = savedErrno;
}

void setDisposition(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

bool ignoredAtStart(int number)
{
    struct sigaction action = {};
    sigaction(number, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

// Calls the routines, the last added first, until one takes the event. Without the lock: a
// routine may add or remove routines, itself included.
bool takenBy(const std::vector<PHANDLER_ROUTINE>& chain, DWORD ctrlType)
{
    return std::any_of(chain.rbegin(), chain.rend(),
                       [&](PHANDLER_ROUTINE routine) { return routine(ctrlType) != FALSE; });
}

// The process's routines and the thread that calls them. The dispatcher, once started, runs
// until the process exits, when the destructor of the one instance stops and joins it. The
// thread an ending event starts for its routines runs until the process ends.
class ConsoleControl
{
public:
    ConsoleControl();
    ~ConsoleControl();

    ConsoleControl(const ConsoleControl&) = delete;
    ConsoleControl& operator=(const ConsoleControl&) = delete;

    BOOL add(PHANDLER_ROUTINE routine);
    BOOL remove(PHANDLER_ROUTINE routine);
    void ignoreCtrlC(bool ignore);
    // Throws std::invalid_argument for a type the table does not hold.
    void post(DWORD ctrlType);

private:
    // Both with the lock held.
    bool startDispatcher();
    void applyDispositions();

    void run();
    void dispatch(const ConsoleEvent& event);
    void beginEnding(const ConsoleEvent& event, std::vector<PHANDLER_ROUTINE> chain);
    void endBySignal(int number);

    std::mutex lock;
    // In the order added; the last added is called first.
    std::vector<PHANDLER_ROUTINE> routines;
    bool ignoringCtrlC = false;
    const bool hangUpsIgnored;
    int readEnd = -1;
    std::atomic<bool> stopping{false};
    std::thread dispatcher;
    // The event the system ends the process after, and when it does so regardless; the
    // dispatcher's alone.
    const ConsoleEvent* ending = nullptr;
    std::optional<compat::Deadline> graceEnd;
    // Guarded by the lock.
    std::thread endingRoutines;
};

ConsoleControl::ConsoleControl()
    : hangUpsIgnored(ignoredAtStart(SIGHUP))
{
}

ConsoleControl::~ConsoleControl()
{
    std::unique_lock guard(lock);
    if (endingRoutines.joinable()) {
        if (endingRoutines.get_id() == std::this_thread::get_id()) {
            // A routine that exits the process itself.
            endingRoutines.detach();
        } else {
            // The event under way ends the process within its grace; the exit waits for that
            // rather than pull the routines' state from under them.
            guard.unlock();
            endingRoutines.join();
            guard.lock();
        }
    }
    // Signals during the rest of the exit take their default action.
    routines.clear();
    applyDispositions();
    guard.unlock();
    if (!dispatcher.joinable())
        return;
    // A routine that exits the process runs its destructors on the dispatcher itself.
    if (dispatcher.get_id() == std::this_thread::get_id()) {
        dispatcher.detach();
        return;
    }
    stopping.store(true);
    // Should the pipe be full, the dispatcher is woken anyway and sees the flag.
    postEvent(0);
    dispatcher.join();
}

BOOL ConsoleControl::add(PHANDLER_ROUTINE routine)
{
    std::lock_guard guard(lock);
    if (!startDispatcher()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    routines.push_back(routine);
    applyDispositions();
    return TRUE;
}

BOOL ConsoleControl::remove(PHANDLER_ROUTINE routine)
{
    std::lock_guard guard(lock);
    const auto found = std::find(routines.rbegin(), routines.rend(), routine);
    if (found == routines.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    routines.erase(std::next(found).base());
    applyDispositions();
    return TRUE;
}

void ConsoleControl::ignoreCtrlC(bool ignore)
{
    std::lock_guard guard(lock);
    ignoringCtrlC = ignore;
    applyDispositions();
}

void ConsoleControl::post(DWORD ctrlType)
{
    const auto event = std::find_if(std::begin(kConsoleEvents), std::end(kConsoleEvents),
                                    [&](const ConsoleEvent& e) { return e.ctrlType == ctrlType; });
    if (event == std::end(kConsoleEvents))
        throw std::invalid_argument("not a console control event");
    {
        std::lock_guard guard(lock);
        if (!startDispatcher())
            throw std::runtime_error("the console's thread cannot start");
    }
    postEvent(static_cast<unsigned char>(event - std::begin(kConsoleEvents)));
}

bool ConsoleControl::startDispatcher()
{
    if (dispatcher.joinable())
        return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    readEnd = ends[0];
    try {
        dispatcher = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        close(ends[0]);
        close(ends[1]);
        readEnd = -1;
        return false;
    }
    eventPipe.store(ends[1]);
    return true;
}

// An ignored Ctrl+C is ignored by the kernel, and stays so in the processes this one starts,
// as Windows passes the setting on to child processes.
void ConsoleControl::applyDispositions()
{
    void (*const caught)(int) = routines.empty() ? SIG_DFL : onSignal;
    setDisposition(SIGINT, ignoringCtrlC ? SIG_IGN : caught);
    setDisposition(SIGTERM, caught);
    if (!hangUpsIgnored)
        setDisposition(SIGHUP, caught);
}

void ConsoleControl::run()
{
    for (;;) {
        // Events are waited for until an ending event's grace has passed.
        std::optional<timespec> timeout;
        if (graceEnd) {
            const int64_t left = graceEnd->realLeft().value_or(0);
            if (left == 0)
                endBySignal(endingSignal(*ending));
            timeout = timespec{time_t(left / kBillion), long(left % kBillion)};
        }
        pollfd pending = {readEnd, POLLIN, 0};
        const int ready = ppoll(&pending, 1, timeout ? &*timeout : nullptr, nullptr);
        if (ready <= 0)
            continue;
        unsigned char index = 0;
        const ssize_t got = read(readEnd, &index, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || stopping.load())
            return;
        if (index < std::size(kConsoleEvents))
            dispatch(kConsoleEvents[index]);
    }
}

void ConsoleControl::dispatch(const ConsoleEvent& event)
{
    std::vector<PHANDLER_ROUTINE> chain;
    {
        std::lock_guard guard(lock);
        // A Ctrl+C that arrived just before the process chose to ignore it.
        if (event.ctrlType == CTRL_C_EVENT && ignoringCtrlC)
            return;
        chain = routines;
    }
    if (event.graceMs != 0)
        beginEnding(event, std::move(chain));
    else if (!takenBy(chain, event.ctrlType))
        endBySignal(event.signal);
}

void ConsoleControl::beginEnding(const ConsoleEvent& event, std::vector<PHANDLER_ROUTINE> chain)
{
    // The process ends once; a further close while it does changes nothing.
    if (ending != nullptr)
        return;
    ending = &event;
    graceEnd.emplace(event.graceMs);
    std::lock_guard guard(lock);
    try {
        endingRoutines = std::thread([this, &event, chain = std::move(chain)] {
            if (event.sessionEnd) {
                compat::sendToTopLevelWindows(WM_QUERYENDSESSION, 0, *event.sessionEnd);
                compat::sendToTopLevelWindows(WM_ENDSESSION, TRUE, *event.sessionEnd);
            }
            if (!event.sessionEnd || !compat::moduleLoaded(u"user32.dll"))
                takenBy(chain, event.ctrlType);
            // Whatever the windows and routines answer, the system ends the process once they
            // return.
            endBySignal(endingSignal(event));
        });
    } catch (const std::system_error&) {
        // Without a thread for the routines, the grace runs out and ends the process.
    }
}

void ConsoleControl::endBySignal(int number)
{
    // Held so that no routine added meanwhile catches the signal again.
    std::lock_guard guard(lock);
    setDisposition(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
}

ConsoleControl& consoleControl()
{
    static ConsoleControl control;
    return control;
}

} // namespace

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handlerRoutine, BOOL add)
{
    if (compat::failsByInjection("SetConsoleCtrlHandler"))
        return FALSE;
    ConsoleControl& control = consoleControl();
    if (handlerRoutine == nullptr) {
        control.ignoreCtrlC(add != FALSE);
        return TRUE;
    }
    return add != FALSE ? control.add(handlerRoutine) : control.remove(handlerRoutine);
}

namespace sim {

void raiseConsoleEvent(DWORD ctrlType)
{
    if (ctrlType == CTRL_LOGOFF_EVENT || ctrlType == CTRL_SHUTDOWN_EVENT)
        throw std::invalid_argument("the session's end raises that event");
    consoleControl().post(ctrlType);
}

void endSession(SessionEnd end)
{
    consoleControl().post(end == SessionEnd::logOff ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
}

} // namespace sim
