#include "windows/StopEvent.h"

// This build has no named stop event: no watcher is installed, and --stop cannot reach a
// server.

namespace Vonari {

bool installStopWatcher(std::function<void()>)
{
    return false;
}

int requestServerStop(int)
{
    return 3;
}

const char* stopResultText(int)
{
    return "--stop: this command is not available in this build";
}

} // namespace Vonari
