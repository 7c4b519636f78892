#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <QThread>

#include <condition_variable>

namespace Vonari {

class RfbProtocol;

// The thread that runs one client's protocol from greeting to disconnect.
class Session : public QThread
{
    Q_OBJECT

public:
    Session(RfbProtocol* protocol, QObject* parent = nullptr);
    // Asks a running thread to stop and waits without a time limit until it has ended, its
    // thread-local storage gone too; afterwards the protocol may be deleted.
    ~Session() override;

    void requestStop();

protected:
    void run() override;

private:
    // Whether onThreadEnd(this) will run as the calling thread's last act, after every
    // thread-local destructor.
    bool announceThreadEnd();
    static void onThreadEnd(void* session);


    RfbProtocol* protocol; // not owned: the server deletes it after the thread finished
    // QThread's wait returns once run and the finished handlers are over, but on Unix its
    // threads are detached, and their thread-local destructors run after that. The thread's
    // last act says so here, under a lock the thread sanitizer sees (it cannot see into
    // QThread::wait).
    Mutex endMutex;
    std::condition_variable ended;
    bool threadRunning GUARDED_BY(endMutex) = false;
};

} // namespace Vonari
