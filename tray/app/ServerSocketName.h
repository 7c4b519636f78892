#pragma once

#include <QString>

#include <cstdint>

namespace Vonari::ServerSocketName {

// The local socket a tray listens on for its server is named after the tray's process. Where
// local sockets are files in the temp folder, a tray that was killed leaves its file behind.

// The name of the socket of the tray with that process id.
QString of(int64_t processId);
// Removes the sockets of that name whose tray process is gone; names of another form, files
// that are not sockets and the sockets of running processes stay. How many it removed.
int removeStale();

} // namespace Vonari::ServerSocketName
