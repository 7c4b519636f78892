#pragma once

#include "support/SessionEnd.h"

#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "base/Clock.h"
#include "links/TcpLinkListener.h"

#include <cstdint>
#include <memory>

namespace Vonari {

class SysCapture;
class VncClient;

// One session behind a TCP listener on 127.0.0.1, serving a capture through its own frame
// pump, for a client the test connects to port(). Every wait is bounded.
class LoopbackSession
{
public:
    static constexpr int kWaitMs = 10000;

    explicit LoopbackSession(std::unique_ptr<SysCapture> capture,
                             const SessionSettings& settings = {});
    // Stops the session and waits for its thread.
    ~LoopbackSession();

    LoopbackSession(const LoopbackSession&) = delete;
    LoopbackSession& operator=(const LoopbackSession&) = delete;

    uint16_t port() const;
    // Takes the next connection and starts its session; false when none came in time.
    bool acceptAndStart();
    // Connects the client, which blocks until ServerInit, while this side accepts and starts
    // the session.
    bool connect(VncClient& client);
    bool waitFinished(int milliseconds = kWaitMs);

    const SessionSettings settings;
    FramePump pump{Clock::steady()};
    TcpLinkListener listener{Clock::steady()};
    std::unique_ptr<RfbProtocol> protocol;
    std::unique_ptr<Session> session;
    SessionEnd ended;
};

} // namespace Vonari
