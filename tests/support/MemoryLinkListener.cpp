#include "support/MemoryLinkListener.h"

namespace Vonari {

MemoryLinkListener::~MemoryLinkListener()
{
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
    if (pending.empty())
        return nullptr;
    MemoryLink* link = pending.front();
    pending.pop_front();
    return link;
}

MemoryPeer MemoryLinkListener::connectClient()
{
    auto* link = new MemoryLink;
    pending.push_back(link);
    const MemoryPeer peer = link->peer();
    emit newConnection();
    return peer;
}

} // namespace Vonari
