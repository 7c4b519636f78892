#include "core/Session.h"

#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "base/MutexLock.h"
#include "core/RfbProtocol.h"

#include <exception>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#endif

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

bool Session::announceThreadEnd()
{
#if defined(Q_OS_UNIX)
    // A key's destructor runs at the very end of a thread's exit, after its thread-local
    // destructors. Without a key to spare nothing announces the end.
    static pthread_key_t key;
    static const bool created = pthread_key_create(&key, &Session::onThreadEnd) == 0;
    return created && pthread_setspecific(key, this) == 0;
#else
    // Elsewhere QThread's wait waits for the thread itself to end.
    return false;
#endif
}

void Session::onThreadEnd(void* session)
{
    auto* self = static_cast<Session*>(session);
    MutexLock lock(self->endMutex);
    self->threadRunning = false;
    self->ended.notify_all();
}

void Session::run()
{
    {
        MutexLock lock(endMutex);
        threadRunning = announceThreadEnd();
    }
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
