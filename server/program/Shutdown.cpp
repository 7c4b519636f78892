#include "program/Shutdown.h"

#include "base/Log.h"
#include "core/Server.h"
#include "program/Beacon.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <process.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace Vonari {

std::atomic<bool> stopRequested{false};
Server* activeServer = nullptr;
Beacon* activeBeacon = nullptr;

namespace {

constexpr std::chrono::seconds kShutdownLimit{20};
// Lets events queued by the stopping objects run before the process ends.
constexpr std::chrono::milliseconds kSettleTime{100};

std::atomic<bool> shuttingDown{false};
std::atomic<bool> shutdownDone{false};

// Detached: it ends with the process, whichever way the process ends.
void shutdownWatchdog()
{
    std::this_thread::sleep_for(kShutdownLimit);
    if (shuttingDown.load() && !shutdownDone.load()) {
        logError("\nshutdown taking too long so forcing exit!");
        exitProcess(1);
    }
}

} // namespace

void shutdownServer()
{
    // Only the main thread ever finds no shutdown running; any other entry is a further stop
    // request.
    if (!shuttingDown.exchange(true)) {
        logOutput("\nshutting down...");
        std::thread(shutdownWatchdog).detach();
        if (activeBeacon != nullptr)
            activeBeacon->stop();
        if (activeServer != nullptr)
            activeServer->stop();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(kSettleTime);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        shutdownDone.store(true);
        logOutput("done!");
        exitProcess(0);
    }
    logOutput("\nforce quit (second ctrl+c)!");
    exitProcess(1);
}

void postShutdownRequest()
{
    if (shuttingDown.load())
        shutdownServer();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { shutdownServer(); }, Qt::QueuedConnection);
}

void awaitShutdown()
{
    // Nothing to wake for: returning before the process has ended would only let the caller's
    // end race the shutdown's own exit code.
    std::this_thread::sleep_for(kShutdownLimit);
}

void exitProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

} // namespace Vonari
