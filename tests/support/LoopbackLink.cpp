#include "support/LoopbackLink.h"

#include "support/ListenerPort.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

namespace Vonari {

namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;

} // namespace

LoopbackLink::LoopbackLink(bool peerReads)
{
    if (!listener.listen(0))
        return;
    peer = std::make_unique<TcpPeer>(listenerPort(listener), peerReads);
    waitUntil(
        [&] {
            QCoreApplication::processEvents();
            link.reset(listener.nextPendingConnection());
            return link != nullptr;
        },
        kPatienceMs);
}

} // namespace Vonari
