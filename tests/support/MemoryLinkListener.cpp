#include "support/MemoryLinkListener.h"

#include "base/MutexLock.h"

namespace Vonari {

MemoryLinkListener::~MemoryLinkListener()
{
    MutexLock lock(mutex);
    for (MemoryLink* link : pending)
        delete link;
}

bool MemoryLinkListener::listen(uint16_t)
{
    listening = true;
    return true;
}

ILink* MemoryLinkListener::nextPendingConnection()
{
    MutexLock lock(mutex);
    if (pending.empty())
        return nullptr;
    MemoryLink* link = pending.front();
    pending.pop_front();
    return link;
}

MemoryPeer MemoryLinkListener::connectClient()
{
    auto* link = new MemoryLink;
    link->moveToThread(thread());
    const MemoryPeer peer = link->peer();
    {
        MutexLock lock(mutex);
        pending.push_back(link);
    }
    emit newConnection();
    return peer;
}

} // namespace Vonari
