#include "core/Server.h"

namespace Vonari {

// The pointer clock: cursor shapes and pointer positions are not polled in this build, so
// the clock ticks without work and a panel's rate leaves it as it is.

void Server::onUpdateCursor()
{
}

void Server::whenPanelRate(int)
{
}

} // namespace Vonari
