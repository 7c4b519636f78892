#pragma once

#include "core/RfbSecurity.h"

#include <cstdint>

namespace Vonari {

class ILink;

// The handshake from the server's version to the client's ClientInit, taken as far as the
// client's bytes allow and never waiting, so that one thread can walk many connections through
// it and a session can wait between the steps. Prints the same lines as the steps go.
class RfbGreeting
{
public:
    // In the order they come, each named for what it waits for; the first four are the
    // handshake's protocol states 0 to 3.
    enum class Step {
        Version,        // waiting for the client's 12-byte version
        Offer,          // version read: the security offer is next, and needs no bytes
        SecurityChoice, // security offered, waiting for the client's type (none from RFB 3.3)
        ClientInit,     // security accepted, waiting for the shared flag
        Done,           // ClientInit read: ServerInit is next
        Failed,         // the client's type was refused and the link closed
    };

    static constexpr int kVersionLength = 12;

    // Sets the link's byte order for the connection's whole life: little-endian for the
    // product's own client, from its first typed field on.
    RfbGreeting(ILink& link, bool littleEndian);

    // The server's version, the first bytes of every connection.
    void sendVersion();
    // Reads and answers what has arrived; returns the step it waits in, or Done or Failed.
    Step advance();
    // Takes the current step when its bytes have arrived; false when it cannot, or the
    // greeting is over. advance() is this until it is false.
    bool takeStep();

    Step step() const { return current; }
    // Bytes the current step needs before it can go on.
    int64_t bytesWanted() const;
    // The client spoke RFB 3.3 (or older): its damage merges with a wider slack.
    bool legacy() const { return minor < 7; }

private:
    void readVersion();

    ILink& link;
    RfbSecurity security;
    Step current = Step::Version;
    int32_t minor = 8;
};

} // namespace Vonari
