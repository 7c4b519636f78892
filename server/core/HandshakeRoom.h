#pragma once

#include "base/Clock.h"
#include "core/RfbHandshake.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vonari {

class ILink;
class RfbGreeting;

// Where new connections wait out their handshake, to ClientInit, before they get a session:
// a waiting connection costs descriptors (a TCP one two: its socket and its arrival watch's),
// not a thread, so connections that open and say nothing cannot keep a real client out. Each step has the session's time-out. When the room
// is full, the connection that has gone longest without sending a byte makes room for the
// newcomer.
//
// Threads: none of its own. It lives on the thread of the listeners (the server's waiting-room
// thread), hears of its links' bytes and ends through their handlers, which run on the
// transports' threads and queue the news onto that thread, and hands each greeted connection on
// from there, its handlers cleared.
class HandshakeRoom : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = RfbHandshake::kTimeoutMs;

    // A connection through ClientInit; legacy: it spoke RFB 3.3.
    using Greeted = std::function<void(std::unique_ptr<ILink> link, bool legacy)>;

    // clock times the steps; size: connections waiting at most; littleEndian: each link's byte
    // order, for the product's own clients.
    HandshakeRoom(Greeted greeted, Clock& clock, size_t size, bool littleEndian,
                  QObject* parent = nullptr);
    ~HandshakeRoom() override;

    HandshakeRoom(const HandshakeRoom&) = delete;
    HandshakeRoom& operator=(const HandshakeRoom&) = delete;

    // Greets the connection and takes in whatever it already sent.
    void admit(std::unique_ptr<ILink> link);
    // Ends the connections whose step has run out of time. The room's timer, on its clock,
    // calls it at the earliest deadline.
    void expire();
    // Ends every waiting connection.
    void closeAll();

    size_t waiting() const { return guests.size(); }
    size_t size() const { return capacity; }

signals:
    // The doorbell rang, on whatever thread: queued onto the room's, which then serves the links
    // it rang for.
    void rung(QPrivateSignal);

private:
    struct Guest
    {
        std::unique_ptr<ILink> link;
        std::unique_ptr<RfbGreeting> steps;
        int64_t deadlineNs = 0;
        int64_t quietSinceNs = 0; // the connection's last byte, or its arrival
        int64_t heldBytes = 0;    // unread bytes when last looked at
    };
    enum class Outcome { Waiting, Greeted, Ended };
    // What the links' handlers ring, on any thread, for as long as the room is there.
    class Doorbell;

    void onArrival(const ILink* link);
    void serveRung();
    // Takes the guest as far as its bytes go; the deadline moves with each new step.
    Outcome serve(Guest& guest, int64_t now);
    // Out of the room by index, greeted onward or closed.
    void leave(size_t index, Outcome outcome);
    // The guest that has gone longest without a byte.
    size_t quietest() const;
    void armTimer(int64_t now);

    const std::shared_ptr<Doorbell> doorbell;
    const Greeted greeted;
    Clock& clock;
    const size_t capacity;
    const bool littleEndian;
    std::vector<Guest> guests;
    // The room's, so that it moves to the room's thread with the room.
    const std::unique_ptr<Timer> timer;
    // Connections have been pushed out since one last came in without that.
    bool crowded = false;
};

} // namespace Vonari
