// Console control handlers over POSIX signals: the real thing for this process.
//
// Windows calls a process's handler routines on a thread of its own. Here the signal handler
// only writes the signal's number into a pipe; one dispatching thread reads it and calls the
// routines, so that they run as ordinary code and may lock, allocate and post to other threads.
//
// SIGINT is CTRL_C_EVENT. SIGTERM, another process asking this one to end, is CTRL_BREAK_EVENT:
// that is the event a Windows process sends a console process to stop it, and, as with SIGTERM,
// a routine that returns TRUE lets the process go on. CTRL_CLOSE_EVENT would not do: Windows
// ends the process as soon as the routine returns.
//
// When no routine returns TRUE, the process ends by the signal, the host's own default where
// Windows' default routine calls ExitProcess.

#include "Failures.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct SignalEvent
{
    int signal;
    DWORD ctrlType;
};

constexpr SignalEvent kSignalEvents[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGTERM, CTRL_BREAK_EVENT},
};

// The pipe's write end for the signal handler, -1 until the first routine is added. The pipe
// then stays open for the life of the process, so the handler never writes to a descriptor
// that has been closed and given to another file.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Fails only when the pipe is full, and then the dispatcher has events enough to read.
    [[maybe_unused]] const ssize_t written = write(signalPipe.load(), &byte, 1);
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

// The process's routines and the thread that calls them. The thread, once started, runs until
// the process exits, when the destructor of the one instance stops and joins it.
class ConsoleControl
{
public:
    ConsoleControl() = default;
    ~ConsoleControl();

    ConsoleControl(const ConsoleControl&) = delete;
    ConsoleControl& operator=(const ConsoleControl&) = delete;

    BOOL add(PHANDLER_ROUTINE routine);
    BOOL remove(PHANDLER_ROUTINE routine);
    void ignoreCtrlC(bool ignore);

private:
    // Both with the lock held.
    bool startDispatcher();
    void applyDispositions();

    void run();
    void dispatch(const SignalEvent& event);
    void endBySignal(int number);

    std::mutex lock;
    // In the order added; the last added is called first.
    std::vector<PHANDLER_ROUTINE> routines;
    bool ignoringCtrlC = false;
    int readEnd = -1;
    std::atomic<bool> stopping{false};
    std::thread dispatcher;
};

ConsoleControl::~ConsoleControl()
{
    {
        std::lock_guard guard(lock);
        // Signals during the rest of the exit take their default action.
        routines.clear();
        applyDispositions();
    }
    if (!dispatcher.joinable())
        return;
    // A routine that exits the process runs its destructors on the dispatcher itself.
    if (dispatcher.get_id() == std::this_thread::get_id()) {
        dispatcher.detach();
        return;
    }
    stopping.store(true);
    // Should the pipe be full, the dispatcher is woken anyway and sees the flag.
    const unsigned char wake = 0;
    [[maybe_unused]] const ssize_t written = write(signalPipe.load(), &wake, 1);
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
    signalPipe.store(ends[1]);
    return true;
}

// An ignored Ctrl+C is ignored by the kernel, and stays so in the processes this one starts,
// as Windows passes the setting on to child processes.
void ConsoleControl::applyDispositions()
{
    void (*const caught)(int) = routines.empty() ? SIG_DFL : onSignal;
    setDisposition(SIGINT, ignoringCtrlC ? SIG_IGN : caught);
    setDisposition(SIGTERM, caught);
}

void ConsoleControl::run()
{
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(readEnd, &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || stopping.load())
            return;
        const auto event = std::find_if(std::begin(kSignalEvents), std::end(kSignalEvents),
                                        [&](const SignalEvent& e) { return e.signal == number; });
        if (event != std::end(kSignalEvents))
            dispatch(*event);
    }
}

void ConsoleControl::dispatch(const SignalEvent& event)
{
    std::vector<PHANDLER_ROUTINE> chain;
    {
        std::lock_guard guard(lock);
        // A Ctrl+C that arrived just before the process chose to ignore it.
        if (event.ctrlType == CTRL_C_EVENT && ignoringCtrlC)
            return;
        chain = routines;
    }
    // Without the lock: a routine may add or remove routines, itself included.
    for (auto routine = chain.rbegin(); routine != chain.rend(); ++routine) {
        if ((*routine)(event.ctrlType) != FALSE)
            return;
    }
    endBySignal(event.signal);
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
    raise(number);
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
