#include "core/HandshakeRoom.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "core/RfbGreeting.h"
#include "links/ILink.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace Vonari {

namespace {

constexpr int64_t kStepUs = int64_t{HandshakeRoom::kTimeoutMs} * 1000;

} // namespace

// A transport may still run a copy of a handler after the room cleared it, and so after the
// room has gone: the handlers hold this instead of the room, which silences it as it goes. The
// links rung for are kept here, under its lock, and the room fetches them on its thread.
class HandshakeRoom::Doorbell
{
public:
    explicit Doorbell(HandshakeRoom& room) : room(&room) {}

    // Any thread: the room looks at the link on its own thread soon.
    void ring(const ILink* link) EXCLUDES(mutex)
    {
        MutexLock lock(mutex);
        if (room == nullptr)
            return;
        const bool first = rungFor.empty();
        rungFor.push_back(link);
        if (first)
            emit room->rung(QPrivateSignal());
    }

    // The room's thread: the links rung for since the last call.
    std::vector<const ILink*> take() EXCLUDES(mutex)
    {
        MutexLock lock(mutex);
        return std::exchange(rungFor, {});
    }

    // Once this returns, ringing reaches nothing.
    void silence() EXCLUDES(mutex)
    {
        MutexLock lock(mutex);
        room = nullptr;
    }

private:
    Mutex mutex;
    HandshakeRoom* room GUARDED_BY(mutex);
    std::vector<const ILink*> rungFor GUARDED_BY(mutex);
};

HandshakeRoom::HandshakeRoom(Greeted onGreeted, Clock& stepClock, size_t size,
                             bool littleEndianLinks, QObject* parent)
    : QObject(parent),
      doorbell(std::make_shared<Doorbell>(*this)),
      greeted(std::move(onGreeted)),
      clock(stepClock),
      capacity(size),
      littleEndian(littleEndianLinks),
      timer(clock.createTimer(this, Timer::Shots::Once, [this] { expire(); }))
{
    guests.reserve(capacity);
    connect(this, &HandshakeRoom::rung, this, &HandshakeRoom::serveRung, Qt::QueuedConnection);
}

HandshakeRoom::~HandshakeRoom()
{
    doorbell->silence();
    closeAll();
}

void HandshakeRoom::admit(std::unique_ptr<ILink> link)
{
    if (!link)
        return;
    const int64_t now = clock.nowNs();
    if (guests.size() >= capacity) {
        if (!crowded)
            logError("[Server] %zu connections wait in their handshake: the longest silent ones "
                     "make room for new ones",
                     capacity);
        crowded = true;
        leave(quietest(), Outcome::Ended);
    } else {
        crowded = false;
    }

    // Owned here until greeted, not by the listener that made it.
    link->setParent(nullptr);
    logOutput("client connected: %s", qPrintable(link->peerAddress()));
    const ILink* key = link.get();
    const auto ring = [bell = doorbell, key] { bell->ring(key); };
    link->setReadyReadHandler(ring);
    link->setDisconnectedHandler(ring);
    auto steps = std::make_unique<RfbGreeting>(*link, littleEndian);
    steps->sendVersion();
    guests.push_back({std::move(link), std::move(steps), deadlineAfter(now, kStepUs), now,
                      0});
    // What arrived before the handlers were set is announced by nobody.
    onArrival(key);
}

void HandshakeRoom::onArrival(const ILink* link)
{
    const auto found = std::ranges::find_if(
        guests, [link](const Guest& guest) { return guest.link.get() == link; });
    if (found == guests.end())
        return; // gone meanwhile
    const int64_t now = clock.nowNs();
    const Outcome outcome = serve(*found, now);
    if (outcome != Outcome::Waiting)
        leave(size_t(found - guests.begin()), outcome);
    armTimer(now);
}

void HandshakeRoom::serveRung()
{
    for (const ILink* link : doorbell->take())
        onArrival(link);
}

HandshakeRoom::Outcome HandshakeRoom::serve(Guest& guest, int64_t now)
{
    const RfbGreeting::Step before = guest.steps->step();
    if (guest.link->bytesAvailable() > guest.heldBytes)
        guest.quietSinceNs = now;
    const RfbGreeting::Step after = guest.steps->advance();
    if (after == RfbGreeting::Step::Done)
        return Outcome::Greeted;
    if (after == RfbGreeting::Step::Failed || !guest.link->isConnected())
        return Outcome::Ended;
    if (after != before)
        guest.deadlineNs = deadlineAfter(now, kStepUs);
    guest.heldBytes = guest.link->bytesAvailable();
    return Outcome::Waiting;
}

void HandshakeRoom::leave(size_t index, Outcome outcome)
{
    std::unique_ptr<ILink> link = std::move(guests[index].link);
    std::unique_ptr<RfbGreeting> steps = std::move(guests[index].steps);
    guests[index] = std::move(guests.back());
    guests.pop_back();
    link->clearHandlers();
    if (outcome == Outcome::Greeted) {
        greeted(std::move(link), steps->legacy());
        return;
    }
    link->close();
    logOutput("client disconnected");
}

size_t HandshakeRoom::quietest() const
{
    const auto found =
        std::min_element(guests.begin(), guests.end(), [](const Guest& a, const Guest& b) {
            return a.quietSinceNs < b.quietSinceNs;
        });
    return size_t(found - guests.begin());
}

void HandshakeRoom::expire()
{
    const int64_t now = clock.nowNs();
    for (size_t i = guests.size(); i-- > 0;)
        if (guests[i].deadlineNs <= now)
            leave(i, Outcome::Ended);
    armTimer(now);
}

void HandshakeRoom::closeAll()
{
    timer->stop();
    while (!guests.empty())
        leave(guests.size() - 1, Outcome::Ended);
}

void HandshakeRoom::armTimer(int64_t now)
{
    if (guests.empty()) {
        timer->stop();
        return;
    }
    const auto earliest =
        std::min_element(guests.begin(), guests.end(), [](const Guest& a, const Guest& b) {
            return a.deadlineNs < b.deadlineNs;
        });
    const int64_t leftNs = std::max<int64_t>(earliest->deadlineNs - now, 0);
    timer->start(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(leftNs)));
}

} // namespace Vonari
