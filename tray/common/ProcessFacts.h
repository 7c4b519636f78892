#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace Vonari {

// What the tray learns of another process of the machine, and ending one. Each answer is empty
// (or 0) when any Windows call on the way fails.

// The process listening on the TCP port: the first row of the IPv4 listener table with that
// local port, else of the IPv6 one; 0 when none matches or a table cannot be read.
uint32_t tcpPortOwner(int port);
// The full path of the process's image.
QString processImagePath(uint32_t processId);
// The account name of the process's user, without its domain.
QString processUserName(uint32_t processId);
// The account name this program runs as.
QString currentUserName();

enum class EndOutcome
{
    Ended,  // terminated, and waited for up to the time given
    Gone,   // there is no such process (any more)
    Failed, // it could not be opened or terminated
};
// Asks the product's server to stop through its stop event, as its "--stop" does, and waits for
// the process to end; false when the event cannot be set or the process is still there after
// the wait.
bool stoppedWhenAsked(uint32_t processId, uint32_t waitMs);

// Terminates the process with the code and waits for it; `opened` runs once the process is
// open, before it is terminated.
EndOutcome endProcess(uint32_t processId, uint32_t exitCode, uint32_t waitMs,
                      const std::function<void()>& opened = {});

} // namespace Vonari
