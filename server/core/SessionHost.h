#pragma once

#include "core/SysCapture.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Vonari {

class LaneServer;
class SysInput;

// What a session's protocol asks of the server that accepted it. Called on the session's
// thread; an implementation hands anything main-thread-only over itself.
class SessionHost
{
public:
    virtual ~SessionHost() = default;

    // A new session's input injector; none where the platform offers none.
    virtual std::unique_ptr<SysInput> createInput() const = 0;
    // Starts the lane listener next to the RFB port; the port lanes are offered on, 0 when
    // they cannot be.
    virtual uint16_t startLaneServer() const = 0;
    // The listener startLaneServer started; it outlives every session.
    virtual LaneServer& laneServer() const = 0;
    // The clients' framebuffer size when forced, as it is now; in force when both sides are
    // positive.
    virtual CaptureSize forcedOutputSize() const = 0;
    // The client changed pixel format or encodings: the next cursor poll sends the shape,
    // redrawn for the virtual cursor, and the position afresh.
    virtual void invalidateCursor() = 0;
    // The text a client copied, for the PC's clipboard.
    virtual void clientCopiedText(const QString& text) = 0;
    // A debug beam's content and the server's version, for the tray.
    virtual void clientSentDebugBeam(const QString& content) = 0;

protected:
    SessionHost() = default;
    SessionHost(const SessionHost&) = default;
    SessionHost& operator=(const SessionHost&) = default;
};

} // namespace Vonari
