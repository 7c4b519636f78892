#pragma once

#include <atomic>

namespace Vonari {

class Beacon;
class Server;

// The one way the serving process ends. Every stop request reaches shutdownServer on the main
// thread; a further console request (Ctrl+C, Ctrl+Break, a close) while it runs forces the exit,
// any other further request joins it.

// Set by stop requests that arrive off the main thread without a way to post to it (the stop
// event's watcher); the main thread's stop poll takes it.
extern std::atomic<bool> stopRequested;
// main's server while the event loop runs; null before and after.
extern Server* activeServer;
// main's beacon from the moment it is started; null before.
extern Beacon* activeBeacon;

// Stops the beacon and the server and ends the process with exit code 0, guarded by a
// 20-second watchdog that ends it with 1. A further call while that runs, from any thread,
// ends the process at once with 1. Never returns.
[[noreturn]] void shutdownServer();

// For a stop request that is no console's (the tray's "STOP" line or its going away, the stop
// event, the end of the session), on the main thread: begins the shutdown, or, while one runs,
// returns and lets it finish, since it is not the second Ctrl+C that forces an exit.
void joinShutdown();

// Whether a shutdown has begun; from then on the server takes no commands.
bool shutdownBegun();

// What a further stop request does while a shutdown runs.
enum class FurtherRequest
{
    forcesExit,
    joins,
};

// For a stop request on a thread other than the main one: leaves the shutdown to the main
// thread's stop poll, or, while one already runs, forces the exit here or leaves the shutdown
// to finish.
void postShutdownRequest(FurtherRequest further);

// The stop poll's work, on the main thread every 100 ms: begins the shutdown for the requests
// that came since, or forces the exit for a console's request while one runs.
void takeStopRequests();

// Holds a thread other than the main one, whose return would end the process at once, while
// the shutdown runs. The shutdown ends the process itself, so this returns only when that has
// not happened within the shutdown's 20-second limit.
void awaitShutdown();

// Ends the process at once with the code, without destructors, after flushing what the
// standard streams still hold so that a pipe reading them gets every line.
[[noreturn]] void exitProcess(int code);

} // namespace Vonari
