#include "core/Session.h"

#include "base/FlightRecorder.h"
#include "core/RfbProtocol.h"

#include <cstdio>
#include <exception>

namespace Vonari {

Session::Session(RfbProtocol* sessionProtocol, QObject* parent)
    : QThread(parent), protocol(sessionProtocol)
{
}

Session::~Session()
{
    if (isRunning())
        requestStop();
    wait();
    std::lock_guard lock(lastAct);
}

void Session::requestStop()
{
    if (protocol)
        protocol->stopRequested = true;
}

void Session::run()
{
    if (!protocol)
        return;
    FlightRecorder::nameThread("session");
    // An exception ends this session only; the teardown below still releases its resources.
    try {
        protocol->run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "session ended in an exception: %s\n", error.what());
    } catch (...) {
        std::fputs("session ended in an unknown exception\n", stderr);
    }
    protocol->teardown();
    std::lock_guard lock(lastAct);
}

} // namespace Vonari
