#include "program/Shutdown.h"

#include "base/Log.h"
#include "core/Server.h"
#include "program/Beacon.h"

#include <QCoreApplication>

#include <process.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace Vonari {

std::atomic<bool> stopRequested{false};
Server* activeServer = nullptr;
Beacon* activeBeacon = nullptr;

namespace {

// On the machine's clock, as every wait of the platform's.
constexpr DWORD kShutdownLimitMs = 20'000;
// How long a forced exit's last line may take to get out before the process ends without it.
constexpr DWORD kLastLineGraceMs = 1'000;
// Lets events queued by the stopping objects run before the process ends.
constexpr std::chrono::milliseconds kSettleTime{100};

std::atomic<bool> shuttingDown{false};
std::atomic<bool> shutdownDone{false};
// Console stop requests that the stop poll has not yet taken.
std::atomic<int> consoleRequests{0};

// Ends the process with the code once its last line is out, or once the line has had its
// grace: a stream whose reader stopped reading must not keep the process alive. Nothing is
// flushed, since the log flushes each line itself and a flush would wait on the blocked stream.
[[noreturn]] void forceExit(LogStream stream, const char* line, int code)
{
    try {
        // Detached: whichever of the two ends the process first ends it.
        std::thread([=] {
            logLine(stream, line);
            _exit(code);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread to write it the line is left out.
    }
    Sleep(kLastLineGraceMs);
    _exit(code);
}

// Detached: it ends with the process, whichever way the process ends.
void shutdownWatchdog()
{
    Sleep(kShutdownLimitMs);
    if (shuttingDown.load() && !shutdownDone.load())
        forceExit(LogStream::error, "\nshutdown taking too long so forcing exit!", 1);
}

} // namespace

void shutdownServer()
{
    // Only the main thread ever finds no shutdown running; any other entry is a further stop
    // request.
    if (!shuttingDown.exchange(true)) {
        // Watching before the first line, which a standard output nobody reads holds up.
        std::thread(shutdownWatchdog).detach();
        logOutput("\nshutting down...");
        if (activeBeacon != nullptr)
            activeBeacon->stop();
        if (activeServer != nullptr)
            activeServer->stop();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(kSettleTime);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A console request the stop poll has not taken came while this shutdown ran, or with
        // the one that began it: a further request, a second Ctrl+C.
        if (consoleRequests.exchange(0) > 0)
            forceExit(LogStream::output, "\nforce quit (second ctrl+c)!", 1);
        shutdownDone.store(true);
        logOutput("done!");
        exitProcess(0);
    }
    forceExit(LogStream::output, "\nforce quit (second ctrl+c)!", 1);
}

void joinShutdown()
{
    if (!shuttingDown.load())
        shutdownServer();
}

bool shutdownBegun()
{
    return shuttingDown.load();
}

void postShutdownRequest(FurtherRequest further)
{
    const bool forces = further == FurtherRequest::forcesExit;
    if (shuttingDown.load()) {
        if (forces)
            shutdownServer();
        return;
    }
    // Handed to the main thread through atomics its stop poll takes: a call queued to it from
    // a thread Qt did not start would carry its data through Qt's event queue, whose locks
    // the thread sanitizer cannot see.
    if (forces)
        consoleRequests.fetch_add(1);
    else
        stopRequested.store(true);
}

void takeStopRequests()
{
    if (consoleRequests.load() > 0) {
        consoleRequests.fetch_sub(1);
        shutdownServer();
    }
    if (stopRequested.exchange(false))
        joinShutdown();
}

void awaitShutdown()
{
    // Nothing to wake for: returning before the process has ended would only let the caller's
    // end race the shutdown's own exit code.
    Sleep(kShutdownLimitMs);
}

void exitProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

} // namespace Vonari
