#include "core/Session.h"

#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "base/MutexLock.h"
#include "core/RfbProtocol.h"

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
    MutexLock lock(lastAct);
}

void Session::requestStop()
{
    if (protocol)
        protocol->requestStop();
}

void Session::run()
{
    if (protocol) {
        FlightRecorder::nameThread("session");
        // An exception ends this session only; the teardown below still releases its resources.
        try {
            protocol->run();
        } catch (const std::exception& error) {
            logError("session ended in an exception: %s", error.what());
        } catch (...) {
            logError("session ended in an unknown exception");
        }
        protocol->teardown();
    }
    // After run returns, QThread emits finished on this thread: that reads this object and
    // runs the handlers the destructor frees. Handlers run in the order they were connected,
    // so one connected now, after everyone else's, is this thread's last touch of them.
    connect(
        this, &QThread::finished, this, [this] { MutexLock lock(lastAct); },
        Qt::DirectConnection);
}

} // namespace Vonari
