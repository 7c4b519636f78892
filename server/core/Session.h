#pragma once

#include <QThread>

namespace Vonari {

class RfbProtocol;

// The thread that runs one client's protocol from greeting to disconnect.
class Session : public QThread
{
    Q_OBJECT

public:
    Session(RfbProtocol* protocol, QObject* parent = nullptr);
    // Waits for a running thread, without a time limit, after asking it to stop.
    ~Session() override;

    void requestStop();

protected:
    void run() override;

private:
    RfbProtocol* protocol; // not owned: the server deletes it after the thread finished
};

} // namespace Vonari
