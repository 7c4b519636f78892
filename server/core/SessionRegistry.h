#pragma once

#include "base/ThreadCheck.h"

#include <functional>
#include <memory>
#include <vector>

namespace Vonari {

class FramePump;
class ILink;
class IProtocol;
class RfbProtocol;
class Session;
class SessionHost;
struct SessionSettings;

// The server's clients, each a session thread and the protocol it runs; main thread only.
// Gives the fine timer resolution and the sessions' memory back once the last client has gone.
class SessionRegistry
{
public:
    // One client. The thread goes first, so that it never outlives the protocol.
    struct Connection
    {
        std::unique_ptr<RfbProtocol> protocol;
        std::unique_ptr<Session> session;
    };

    // holdTimerResolution switches the fine timer resolution, on while clients are connected;
    // releaseFreedMemory hands what the sessions freed back to the system. Either may be null.
    SessionRegistry(std::function<void(bool on)> holdTimerResolution,
                    std::function<void()> releaseFreedMemory);
    ~SessionRegistry();

    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // The link's session, its thread not started yet; the link has moved to that thread, and
    // the fine timer resolution is held for it.
    Connection& open(std::unique_ptr<ILink> link, SessionHost& host, FramePump& pump,
                     const SessionSettings& settings);
    // The connection whose thread is session, out of the registry; empty when none is.
    Connection take(const Session* session);
    // Waits for the thread that take returned, then releases it; the last one gone gives the
    // timer resolution and the memory back.
    void close(Connection& finished);
    // Asks every session to stop and closes them all.
    void closeAll();

    int count() const { return int(connections.size()); }
    bool empty() const { return connections.empty(); }
    // Whether one of the clients has asked for cursor shapes.
    bool anyWantsCursor() const;
    // Runs action on each session's own thread, at the start of its next turn.
    void forEachSession(const std::function<void(IProtocol*)>& action);

private:
    // Waits for the session thread without a time limit; its steps are bounded, and it was
    // asked to stop or has ended. Then the protocol and the session go.
    static void join(Connection& connection);
    void onLastClientGone() const;

    const std::function<void(bool on)> holdTimerResolution;
    const std::function<void()> releaseFreedMemory;
    ThreadCheck mainThread;
    std::vector<Connection> connections;
};

} // namespace Vonari
