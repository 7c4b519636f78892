/*
 * Takes a client from a pending link to a running session and out again. onConnection accepts the
 * link if admit agrees, builds the protocol and its session, connects their signals and starts the
 * thread. When that thread finishes, onSessionFinished takes the connection off the list, releases
 * the display where the options ask for it and no client is left, and destroys the connection. In
 * between, forEachSession reaches the sessions by posting tasks to their protocols.
 */
#include "core/Server.h"

#include "base/ServerOptions.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "core/SysClip.h"
#include "links/ILink.h"
#include "links/ILinkListener.h"

#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace Vonari {

void Server::onConnection()
{
    // The listener whose signal called this slot; a direct call has no sender and does nothing.
    auto* listener = qobject_cast<ILinkListener*>(sender());
    if (!listener)
        return;
    ILink* link = listener->nextPendingConnection();
    if (!link || !admit(link))
        return;

    auto protocol = std::make_unique<RfbProtocol>(link, this, &framePump);
    auto session = std::make_unique<Session>(protocol.get());
    // Qt lets an object be moved away only from the thread it lives on, so this happens here,
    // before the session runs.
    link->moveToThread(session.get());
    RfbProtocol* client = protocol.get();
    Session* thread = session.get();
    Connection connection;
    connection.protocol = std::move(protocol);
    connection.session = std::move(session);
    sessions.push_back(std::move(connection));
    // The first client opens a new round: an orientation seen earlier no longer counts, and the
    // timer stands still until a client's setup completes.
    if (sessions.size() == 1) {
        orientationTimer.stop();
        orientationSeen = false;
    }

    // A finish still queued when stop deleted the session finds the guard empty.
    connect(thread, &QThread::finished, this, [this, guard = QPointer<Session>(thread)] {
        if (guard)
            onSessionFinished(guard.data());
    });
    // Qt's automatic connection queues these to the server's thread when a session thread emits
    // them.
    connect(client, &RfbProtocol::clientBacklightReceived, this,
            &Server::clientBacklightReceived);
    connect(client, &RfbProtocol::clientWarmthReceived, this, &Server::clientWarmthReceived);
    connect(client, &RfbProtocol::clientOrientationReceived, this, &Server::onOrientation);
    connect(client, &RfbProtocol::clientSetupComplete, this, &Server::onClientSetupComplete);
    connect(client, &RfbProtocol::clientPanelRate, this, &Server::whenPanelRate);
    // Once for the server's lifetime: every session emits the server's own signal, so a
    // second connection would set each copied text on the clipboard twice.
    if (options().clipboardSync && !clipboardHandlerConnected) {
        // Direct, so that the handler runs on the emitting session's thread and does not wait for
        // the main thread's event loop.
        connect(this, &Server::clientCopied, this, &Server::onClientCopied,
                Qt::DirectConnection);
        clipboardHandlerConnected = true;
    }

    cursorValid = false;
    cursorClientSeen = false;
    pointerSent = false;
    cursorScale = -1.0;
    holdTimerResolution(true);

    std::printf("[Server] emit connected(), connectionCount=%d\n", int(sessions.size()));
    std::fflush(stdout);
    emit connected();
    // Started last, so that every connection above exists before the session can emit anything.
    thread->start();
}

bool Server::admit(ILink* link)
{
    // The new link is not in sessions yet: were the limit 4, three handshakes would let it in and
    // four would not. A finished session still on the list does not count.
    const auto inHandshake = std::count_if(sessions.begin(), sessions.end(),
                                           [](const Connection& c) {
                                               return !c.session->isFinished()
                                                      && c.protocol->protocolState.load()
                                                             < RfbProtocol::Running;
                                           });
    if (inHandshake < kMaxHandshakes) {
        refusingHandshakes = false;
        return true;
    }
    // One line for each spell of refusals; admitting a link clears the flag.
    if (!refusingHandshakes) {
        std::fprintf(stderr,
                     "[Server] %d connections are in their handshake: refusing new ones until "
                     "one completes\n",
                     kMaxHandshakes);
        refusingHandshakes = true;
    }
    link->close();
    // The link is gone after a false answer, so the caller must not touch it again.
    delete link;
    return false;
}

void Server::onSessionFinished(Session* session)
{
    const auto found = std::find_if(sessions.begin(), sessions.end(),
                                    [session](const Connection& c) {
                                        return c.session.get() == session;
                                    });
    if (found == sessions.end())
        return;
    // Moved out before the erase, so that the connection lives until join while sessions.empty()
    // below already leaves it out.
    Connection finished = std::move(*found);
    sessions.erase(found);
    cursorClientSeen = false;

    if (options().displayHelper && !options().standaloneDisplay && sessions.empty()) {
        orientationTimer.stop();
        orientationSeen = false;
        releaseDisplay();
    }

    join(finished);

    if (sessions.empty())
        onLastClientGone();
    emit disconnected();
}

void Server::join(Connection& connection)
{
    // The session goes first: it was built on a raw pointer to the protocol, which has to outlive
    // it.
    connection.session.reset();
    connection.protocol.reset();
}

void Server::forEachSession(const std::function<void(RfbProtocol*)>& action)
{
    for (Connection& connection : sessions) {
        RfbProtocol* protocol = connection.protocol.get();
        // Each task holds its own copy of action, since the caller's function may be gone by the
        // time it runs.
        if (protocol)
            protocol->postTask([action, protocol] { action(protocol); });
    }
}

void Server::onClientCopied(const QString& text)
{
    // Converted before the lock is taken, which is then held only for the clipboard call; without
    // a monitor the text is dropped.
    const std::string utf8 = text.toStdString();
    std::lock_guard lock(clipMutex);
    if (clip)
        clip->setText(utf8);
}

} // namespace Vonari
