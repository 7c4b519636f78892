#include "core/HandshakeRoom.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "core/RfbGreeting.h"
#include "links/ILink.h"

#include <algorithm>
#include <chrono>

namespace Vonari {

namespace {

constexpr int64_t kStepUs = int64_t{HandshakeRoom::kTimeoutMs} * 1000;

} // namespace

HandshakeRoom::HandshakeRoom(Greeted onGreeted, Clock& stepClock, size_t size,
                             bool littleEndianLinks, QObject* parent)
    : QObject(parent),
      greeted(std::move(onGreeted)),
      clock(stepClock),
      capacity(size),
      littleEndian(littleEndianLinks),
      timer(clock.createTimer(this, Timer::Shots::Once, [this] { expire(); }))
{
    guests.reserve(capacity);
}

HandshakeRoom::~HandshakeRoom()
{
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
    connect(link.get(), &ILink::arrived, this, [this, key] { onArrival(key); },
            Qt::QueuedConnection);
    auto steps = std::make_unique<RfbGreeting>(*link, littleEndian);
    steps->sendVersion();
    guests.push_back({std::move(link), std::move(steps), deadlineAfter(now, kStepUs), now,
                      0});
    // What arrived before the signal was connected is announced by nobody.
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
    disconnect(link.get(), nullptr, this, nullptr);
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
