#include "windows/StopEvent.h"

// This build has no named stop event: no watcher is installed.

namespace Vonari {

bool installStopWatcher(std::function<void()>)
{
    return false;
}

} // namespace Vonari
