#pragma once

#include "support/MemoryLink.h"

#include "links/ILinkListener.h"

#include "base/Mutex.h"

#include <atomic>
#include <deque>

namespace Vonari {

// A link listener whose clients arrive over memory links, so that a test plays them through
// their peers. It lives on the server's waiting-room thread, as the server's listeners do; a
// test thread connects clients, each link born on the listener's thread as a socket's would be.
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
    ILink* nextPendingConnection() override EXCLUDES(mutex);

    // A new client arrives and is announced at once; the peer is its end.
    MemoryPeer connectClient() EXCLUDES(mutex);

private:
    std::atomic<bool> listening = false;
    Mutex mutex;
    std::deque<MemoryLink*> pending GUARDED_BY(mutex); // owned until taken
};

} // namespace Vonari
