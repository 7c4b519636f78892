#pragma once

#include "links/ILink.h"
#include "base/Clock.h"
#include "links/TcpLinkListener.h"

#include "support/TcpPeer.h"

#include <memory>

namespace Vonari {

// A TcpLink from a TcpLinkListener on 127.0.0.1, with a TcpPeer as its client. The link and
// its socket stay on the test thread, which plays the session thread; the peer never touches
// them. A send into a vanished peer would end the test binary with SIGPIPE (see TcpPeer).
// link stays null when no connection came in time.
class LoopbackLink
{
public:
    explicit LoopbackLink(bool peerReads = true);

    TcpLinkListener listener{Clock::steady()};
    std::unique_ptr<TcpPeer> peer;
    std::unique_ptr<ILink> link;
};

} // namespace Vonari
