#include "program/StopSignalRelay.h"

#include "program/Shutdown.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Vonari {

namespace {

// The pipe's write end for the handler; -1 while no relay exists.
std::atomic<int> signalPipe{-1};

void onSignal(int number)
{
    if (number != SIGINT && number != SIGTERM)
        return;
    const int savedErrno = errno;
    const char byte = char(number);
    // Failing only when the pipe is full, which then already holds a request.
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

} // namespace

StopSignalRelay::StopSignalRelay(bool ignoreInterrupt)
{
    assert(signalPipe.load() < 0);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
    signalPipe.store(writeEnd);
    relay = std::thread([this] { run(); });
    setDisposition(SIGINT, ignoreInterrupt ? SIG_IGN : onSignal);
    setDisposition(SIGTERM, onSignal);
}

StopSignalRelay::~StopSignalRelay()
{
    if (!relay.joinable())
        return;
    setDisposition(SIGINT, SIG_DFL);
    setDisposition(SIGTERM, SIG_DFL);
    signalPipe.store(-1);
    // The relay reads the end of the pipe and returns.
    close(writeEnd);
    relay.join();
    close(readEnd);
}

void StopSignalRelay::run()
{
    for (;;) {
        char number = 0;
        const ssize_t got = read(readEnd, &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        postShutdownRequest();
    }
}

} // namespace Vonari
