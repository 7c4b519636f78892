#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "base/ThreadCheck.h"

#include <functional>
#include <memory>
#include <vector>

namespace Vonari {

class FramePump;
class ILink;
class IProtocol;
class RfbProtocol;
class Clock;
class Session;
class SessionHost;
struct SessionSettings;

// The server's clients, each a session thread and the protocol it runs. Opened on the waiting
// room's thread, taken, closed and reached on the main thread; the list is guarded between
// them. Gives the fine timer resolution and the sessions' memory back once the last client has
// gone.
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

    // The link's session, its thread not started yet; the link has moved to that thread.
    static Connection prepare(std::unique_ptr<ILink> link, SessionHost& host, FramePump& pump,
                              const SessionSettings& settings, Clock& clock);
    // Registers the connection, with the fine timer resolution held for it; the clients
    // connected now, this one included. Whatever the caller did to the connection before is
    // seen by a thread that looks at the registry afterwards.
    int add(Connection connection) EXCLUDES(mutex);
    // The connection whose thread is session, out of the registry; empty when none is.
    Connection take(const Session* session) EXCLUDES(mutex);
    // Waits for the thread that take returned, then releases it; the last one gone gives the
    // timer resolution and the memory back.
    void close(Connection& finished) EXCLUDES(mutex);
    // Asks every session to stop and closes them all. Nothing may open one meanwhile.
    void closeAll() EXCLUDES(mutex);

    int count() const EXCLUDES(mutex);
    bool empty() const EXCLUDES(mutex);
    // Whether one of the clients has asked for cursor shapes.
    bool anyWantsCursor() const EXCLUDES(mutex);
    // Runs action on each session's own thread, at the start of its next turn.
    void forEachSession(const std::function<void(IProtocol*)>& action) EXCLUDES(mutex);

private:
    // Waits for the session thread without a time limit; its steps are bounded, and it was
    // asked to stop or has ended. Then the protocol and the session go.
    static void join(Connection& connection);
    // Under the lock, so that a client opened meanwhile finds the resolution held.
    void dropResolutionHold() const REQUIRES(mutex);
    void releaseMemory() const;

    const std::function<void(bool on)> holdTimerResolution;
    const std::function<void()> releaseFreedMemory;
    // All but add.
    ThreadCheck mainThread;
    mutable Mutex mutex;
    std::vector<Connection> connections GUARDED_BY(mutex);
};

} // namespace Vonari
