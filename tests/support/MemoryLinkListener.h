#pragma once

#include "support/MemoryLink.h"

#include "links/ILinkListener.h"

#include <deque>

namespace Vonari {

// A link listener whose clients arrive over memory links, so that a test plays them through
// their peers. Lives on the main thread, as the server's listeners do.
class MemoryLinkListener final : public ILinkListener
{
    Q_OBJECT

public:
    using ILinkListener::ILinkListener;
    ~MemoryLinkListener() override;

    bool listen(uint16_t) override;
    void close() override { listening = false; }
    bool isListening() const override { return listening; }
    bool usesPort() const override { return false; }
    QString errorString() const override { return {}; }
    ILink* nextPendingConnection() override;

    // A new client arrives and is announced at once; the peer is its end.
    MemoryPeer connectClient();

private:
    bool listening = false;
    std::deque<MemoryLink*> pending; // owned until taken
};

} // namespace Vonari
