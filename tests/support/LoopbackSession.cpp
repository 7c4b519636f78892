/*
 * Runs one session over loopback TCP. The constructor listens, acceptAndStart() takes a connection
 * and builds the protocol on its link and the session on the protocol, and the destructor ends
 * them in reverse. The calling thread accepts; the link then belongs to the session's thread.
 */
#include "support/LoopbackSession.h"

#include "support/ListenerPort.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "core/SysCapture.h"
#include "links/ILink.h"

#include <QCoreApplication>

#include <thread>

namespace Vonari {

LoopbackSession::LoopbackSession(std::unique_ptr<SysCapture> capture,
                                 const SessionSettings& sessionSettings)
    : settings(sessionSettings)
{
    pump.setCapture(std::move(capture));
    listener.listen(0);
}

LoopbackSession::~LoopbackSession()
{
    if (session) {
        session->requestStop();
        ended.waitFor(kWaitMs);
        session->wait(kWaitMs);
    }
    // The session holds a bare pointer to the protocol, and the protocol one to the pump, so each
    // goes before what it points to.
    session.reset();
    protocol.reset();
    pump.stopThread();
}

uint16_t LoopbackSession::port() const
{
    return listenerPort(listener);
}

bool LoopbackSession::acceptAndStart()
{
    ILink* link = nullptr;
    const bool accepted = waitUntil(
        [&] {
            QCoreApplication::processEvents();
            link = listener.nextPendingConnection();
            return link != nullptr;
        },
        kWaitMs);
    if (!accepted)
        return false;
    protocol =
        std::make_unique<RfbProtocol>(std::unique_ptr<ILink>(link), nullptr, &pump, settings,
                                      Clock::steady());
    session = std::make_unique<Session>(protocol.get());
    ended.watch(*session);
    // Done before the start, so that the link already belongs to the session's thread when that
    // runs.
    link->moveToThread(session.get());
    session->start();
    return true;
}

bool LoopbackSession::connect(VncClient& client)
{
    bool connected = false;
    // The client's own time-outs bound its handshake.
    std::thread clientThread([&] { connected = client.connect(); });
    const bool started = acceptAndStart();
    // Joined even when nothing was accepted; connected may be read only once the client's thread
    // has ended.
    clientThread.join();
    return started && connected;
}

bool LoopbackSession::waitFinished(int milliseconds)
{
    // Each wait gets the full time, so the default may take 20 seconds in all.
    return ended.waitFor(milliseconds) && session->wait(milliseconds);
}

} // namespace Vonari
