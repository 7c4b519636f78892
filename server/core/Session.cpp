#include "core/Session.h"

#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "base/MutexLock.h"
#include "core/RfbProtocol.h"

#include <exception>

namespace Vonari {

// Made first on the session thread, so that it is destroyed after every thread-local the
// session's code makes later (they go in the reverse order of their making).
class Session::ThreadEnd
{
public:
    explicit ThreadEnd(Session& session) : session(session) {}
    ~ThreadEnd() { session.threadEnding(); }

    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

private:
    Session& session;
};

Session::Session(RfbProtocol* sessionProtocol, QObject* parent)
    : QThread(parent), protocol(sessionProtocol)
{
}

Session::~Session()
{
    if (isRunning())
        requestStop();
    wait();
    MutexLock lock(endMutex);
    ended.wait(lock.native(), [this] {
        endMutex.assertHeld();
        return !threadRunning;
    });
}

void Session::requestStop()
{
    if (protocol)
        protocol->requestStop();
}

void Session::threadEnding()
{
    MutexLock lock(endMutex);
    threadRunning = false;
    ended.notify_all();
}

void Session::run()
{
    {
        MutexLock lock(endMutex);
        threadRunning = true;
    }
    thread_local ThreadEnd threadEnd(*this);
    if (!protocol)
        return;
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

} // namespace Vonari
