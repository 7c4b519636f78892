#pragma once

#include "base/Mutex.h"

#include <QThread>

namespace Vonari {

class RfbProtocol;

// The thread that runs one client's protocol from greeting to disconnect.
class Session : public QThread
{
    Q_OBJECT

public:
    Session(RfbProtocol* protocol, QObject* parent = nullptr);
    // Asks a running thread to stop and waits for it without a time limit; afterwards the
    // protocol may be deleted.
    ~Session() override;

    void requestStop();

protected:
    void run() override;

private:
    RfbProtocol* protocol; // not owned: the server deletes it after the thread finished
    // Taken by the thread's last handler of finished and again by the destructor after the
    // join: the join's ordering in a form the thread sanitizer sees (it cannot see into
    // QThread::wait).
    Mutex lastAct;
};

} // namespace Vonari
