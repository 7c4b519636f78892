/*
 * Keeps the connected clients from construction to release. A connection is built by prepare,
 * enters the list through add, and leaves it either through take followed by close or together
 * with the rest through closeAll. Threads are joined while the mutex is free, so a session that is
 * slow to end does not hold up callers that need the list. The timer resolution is switched under
 * the mutex, in step with the list, while freed memory is handed back after the lock is gone.
 */
#include "core/SessionRegistry.h"

#include "base/Log.h"
#include "base/MutexLock.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "links/ILink.h"

#include <algorithm>

namespace Vonari {

SessionRegistry::SessionRegistry(std::function<void(bool on)> holdResolution,
                                 std::function<void()> releaseMemory)
    : holdTimerResolution(std::move(holdResolution)),
      releaseFreedMemory(std::move(releaseMemory))
{
}

SessionRegistry::~SessionRegistry()
{
    // Includes the main-thread check, so the registry has to be destroyed on that thread.
    closeAll();
}

SessionRegistry::Connection SessionRegistry::prepare(std::unique_ptr<ILink> link,
                                                     SessionHost& host, FramePump& pump,
                                                     const SessionSettings& settings,
                                                     Clock& clock)
{
    // The move below leaves link empty, so the address is kept for moveToThread, which needs the
    // session that is built after the protocol.
    ILink* moving = link.get();
    Connection connection;
    connection.protocol =
        std::make_unique<RfbProtocol>(std::move(link), &host, &pump, settings, clock);
    connection.session = std::make_unique<Session>(connection.protocol.get());
    moving->moveToThread(connection.session.get());
    return connection;
}

int SessionRegistry::add(Connection connection)
{
    MutexLock lock(mutex);
    connections.push_back(std::move(connection));
    // Called with true for each client, not just the first, so the callback must not count calls
    // and expect as many with false.
    if (holdTimerResolution)
        holdTimerResolution(true);
    return int(connections.size());
}

SessionRegistry::Connection SessionRegistry::take(const Session* session)
{
    mainThread.check("SessionRegistry");
    MutexLock lock(mutex);
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [session](const Connection& c) {
                                        return c.session.get() == session;
                                    });
    // A session that closeAll has already swapped out is not found either; the caller then gets
    // two null pointers.
    if (found == connections.end())
        return {};
    // Moved out before the erase, which would otherwise destroy the session and wait for its
    // thread with the mutex held.
    Connection taken = std::move(*found);
    connections.erase(found);
    return taken;
}

void SessionRegistry::close(Connection& finished)
{
    mainThread.check("SessionRegistry");
    // Before the lock, as the wait may be long and add must stay callable from the other thread.
    join(finished);
    {
        MutexLock lock(mutex);
        // A client added during the join keeps the resolution held.
        if (!connections.empty())
            return;
        dropResolutionHold();
    }
    releaseMemory();
}

void SessionRegistry::closeAll()
{
    mainThread.check("SessionRegistry");
    std::vector<Connection> closing;
    {
        MutexLock lock(mutex);
        closing.swap(connections);
    }
    // Stops are requested from all before the first join, so the threads wind down side by side
    // and their waits do not add up.
    for (Connection& connection : closing)
        connection.session->requestStop();
    for (Connection& connection : closing)
        join(connection);
    // These sessions never reach close, which would see the last client gone.
    if (closing.empty())
        return;
    {
        MutexLock lock(mutex);
        dropResolutionHold();
    }
    releaseMemory();
}

int SessionRegistry::count() const
{
    MutexLock lock(mutex);
    return int(connections.size());
}

bool SessionRegistry::empty() const
{
    MutexLock lock(mutex);
    return connections.empty();
}

bool SessionRegistry::anyWantsCursor() const
{
    mainThread.check("SessionRegistry");
    MutexLock lock(mutex);
    return std::any_of(connections.begin(), connections.end(), [](const Connection& c) {
        return c.protocol->takesCursorShapes();
    });
}

void SessionRegistry::forEachSession(const std::function<void(IProtocol*)>& action)
{
    mainThread.check("SessionRegistry");
    MutexLock lock(mutex);
    for (Connection& connection : connections) {
        IProtocol* protocol = connection.protocol.get();
        // The task holds its own copy of action, since it may run after this call has returned;
        // whatever action captures must live that long.
        if (protocol)
            protocol->postTask([action, protocol] { action(protocol); });
    }
}

void SessionRegistry::join(Connection& connection)
{
    // Destroying the session waits for its thread, which still uses the protocol until then. On an
    // empty connection both resets do nothing.
    connection.session.reset();
    connection.protocol.reset();
}

void SessionRegistry::dropResolutionHold() const
{
    if (holdTimerResolution)
        holdTimerResolution(false);
}

void SessionRegistry::releaseMemory() const
{
    // What the sessions' threads allocated stays with the heap once freed; after many clients
    // that would be hundreds of megabytes held for nothing.
    if (releaseFreedMemory)
        releaseFreedMemory();
}

} // namespace Vonari
