#pragma once

#include "base/ThreadCheck.h"
#include "core/RfbGreeting.h"

#include <atomic>
#include <cstdint>

namespace Vonari {

class ClientDamage;
class Clock;
class ILink;
class IProtocol;
class RfbMessageWriter;
class SessionWake;
struct PixelFormat;

// A session's way from the link's first byte to ServerInit: the version exchange, the security
// step and ClientInit, each step given the whole time-out. Its waits for the client's bytes
// sleep on the session's wake and end early at a stop request. Session thread only, except for
// state(); a connection the server's waiting room greeted skips to ServerInit.
class RfbHandshake
{
public:
    enum ProtocolState : int32_t {
        Connected = 0,
        VersionRead = 1,
        SecurityOffered = 2,
        SecurityAccepted = 3,
        Running = 4, // ServerInit sent
    };

    static constexpr int kTimeoutMs = 30000;

    // A legacy client's version widens the merge slack of damage. clock times the steps; session
    // says when a stop was requested; littleEndian: the link's byte order, for the product's own
    // client.
    RfbHandshake(ILink& link, RfbMessageWriter& writer, Clock& clock, SessionWake& wake,
                 ClientDamage& damage, const IProtocol& session, bool littleEndian);

    // Sends the server's version and takes the client through the security step and ClientInit;
    // false when the client failed a step, was refused, left, or ran out of time.
    bool negotiate();
    // The client's steps to ClientInit are over; legacy as RfbGreeting::legacy() told. The
    // server's waiting room calls it, before the session thread starts, for a connection it
    // greeted itself.
    void securityAccepted(bool legacy);
    bool greeted() const { return state() >= SecurityAccepted; }
    // Answers ClientInit: the framebuffer's size and the format updates use until the client
    // sets one. The session is Running afterwards.
    void sendServerInit(uint16_t width, uint16_t height, const PixelFormat& format);

    // Any thread.
    ProtocolState state() const { return protocolState.load(); }

private:
    // True once count bytes wait on the link; false at the time-out, a stop request or the
    // connection's end.
    bool waitForBytes(int64_t count);

    // Takes the step the greeting has just come to over into the state others read: 1 once the
    // version is read, 2 once the offer is written, 3 once the choice is accepted.
    void follow(RfbGreeting::Step step);

    ILink& link;
    RfbMessageWriter& writer;
    Clock& clock;
    SessionWake& wake;
    ClientDamage& damage;
    const IProtocol& session;
    RfbGreeting steps;
    std::atomic<ProtocolState> protocolState{Connected};
    ThreadCheck sessionThread;
};

} // namespace Vonari
