// The session the process runs in: at the console or remote.

#include <sim/RemoteSession.h>

#include <atomic>

namespace {

std::atomic<bool> remote{false};

} // namespace

namespace sim {

void setRemoteSession(bool isRemote)
{
    remote.store(isRemote);
}

bool remoteSession()
{
    return remote.load();
}

void resetRemoteSession()
{
    remote.store(false);
}

} // namespace sim
