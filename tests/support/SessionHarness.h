#pragma once

#include "support/FakeCapture.h"
#include "support/MemoryLink.h"
#include "support/SessionEnd.h"

#include "base/Clock.h"
#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"

#include <QByteArray>
#include <QPointer>

#include <cstdint>
#include <memory>

namespace Vonari {

class ManualClock;
class SessionHost;

// One session over a memory link, with the test thread as the client (`peer`). The protocol
// owns the link; `link` turns null once the session's teardown has deleted it.
class SessionHarness
{
public:
    static constexpr int kWaitMs = 5000;

    // How the session fared when its time ran out; see expire.
    struct Expiry
    {
        bool waitedTheWholeTime = false;
        bool endedAfter = false;
    };

    // The protocol reports to server when one is given. The session's waits for its client
    // (the link's and the protocol's time-outs) run on clientClock. The link is a network one,
    // as TCP is, unless networkLink is false.
    explicit SessionHarness(const SessionSettings& settings, bool withCapture = true,
                            SessionHost* server = nullptr,
                            Clock& clientClock = Clock::steady(), bool networkLink = true);
    // With the default settings.
    explicit SessionHarness(bool withCapture = true, SessionHost* server = nullptr,
                            Clock& clientClock = Clock::steady())
        : SessionHarness(SessionSettings{}, withCapture, server, clientClock)
    {
    }
    // With a capture, no server and the default settings.
    explicit SessionHarness(Clock& clientClock) : SessionHarness(true, nullptr, clientClock) {}
    // With the default settings, for a client that connects after the screen last changed: the
    // pump has published screen's first frame, or given up waiting for it, before the session
    // subscribes.
    explicit SessionHarness(std::unique_ptr<SysCapture> screen);
    // Closes the peer too, so that a session waiting on a clock that no longer moves ends.
    ~SessionHarness();

    void start();
    // The next count bytes the server wrote; fewer only when they did not come in time.
    QByteArray receive(int count, int milliseconds = kWaitMs);
    void send(const QByteArray& bytes) { peer.feed(bytes); }
    // Plays the client's half of the handshake up to and including ServerInit's name.
    QByteArray greet(const QByteArray& version = "RFB 003.008\n");
    // Through a lock the thread sanitizer sees, so the test may read the protocol afterwards.
    bool waitFinished(int milliseconds = kWaitMs) { return end.waitFor(milliseconds); }
    // For a session whose client clock is clock, which began a time-out of timeoutNs at the
    // clock's current time and hears nothing more from its client: once it has taken every byte
    // sent and waits, moves the clock to just short of the time-out, then a second past it.
    Expiry expire(ManualClock& clock, int64_t timeoutNs);

    // Under the capture lock, as a plug-in's size changes while the pump's thread may ask for it.
    void resizeCapture(CaptureSize size);

    FakeCapture* capture = nullptr; // owned by the pump
    FramePump pump{Clock::steady()};
    QPointer<MemoryLink> link; // only for telling whether the teardown released it
    MemoryPeer peer;
    std::unique_ptr<RfbProtocol> protocol;
    std::unique_ptr<Session> session;

private:
    void openSession(const SessionSettings& settings, SessionHost* server, Clock& clientClock);

    QByteArray pending;
    SessionEnd end;
};

// The ServerInit bytes from width to the end of the name.
int serverInitLength();

} // namespace Vonari
