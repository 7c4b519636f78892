/*
 * Runs one protocol session on its own thread over an in-memory link, with the test thread as its
 * client. Construction wires pump, link, protocol and session together, and start hands the link
 * to the session's thread. From then on the test talks through the peer, and bytes taken beyond
 * what receive was asked for stay in pending for the next call. Teardown destroys the session
 * before the protocol it points at.
 */
#include "support/SessionHarness.h"

#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include "core/CaptureLock.h"
#include "core/FrameSubscription.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Vonari {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// Called while peer is being initialised, which works because link is declared before it and so is
// already constructed. Nothing owns the new link until openSession wraps it in a unique_ptr.
MemoryLink* newLink(QPointer<MemoryLink>& link, Clock& clock, bool network)
{
    auto* memoryLink = new MemoryLink(network, nullptr, clock);
    link = memoryLink;
    return memoryLink;
}

} // namespace

SessionHarness::SessionHarness(const SessionSettings& settings, bool withCapture,
                               SessionHost* server, Clock& clientClock, bool networkLink)
    : peer(newLink(link, clientClock, networkLink)->peer())
{
    if (withCapture) {
        auto fake = std::make_unique<FakeCapture>();
        capture = fake.get();
        pump.setCapture(std::move(fake));
    }
    openSession(settings, server, clientClock);
}

SessionHarness::SessionHarness(std::unique_ptr<SysCapture> screen)
    : peer(newLink(link, Clock::steady(), true)->peer())
{
    pump.setCapture(std::move(screen));
    // The pump grabs only for a subscriber; this one stands in for the clients before.
    FrameSubscription earlier;
    pump.subscribe(&earlier, IProtocol::kDefaultFrameIntervalUs);
    // The result is ignored, so a screen that yields no frame only delays construction, by up to
    // 5,000,000 microseconds.
    pump.waitForFrame(0, int64_t(kWaitMs) * 1000);
    pump.unsubscribe(&earlier);
    openSession(SessionSettings{}, nullptr, Clock::steady());
}

void SessionHarness::openSession(const SessionSettings& settings, SessionHost* server,
                                 Clock& clientClock)
{
    protocol = std::make_unique<RfbProtocol>(std::unique_ptr<ILink>(link.data()), server, &pump,
                                             settings, clientClock);
    session = std::make_unique<Session>(protocol.get());
    // Connected before start can run, so the end of even a very short session is not missed.
    end.watch(*session);
}

SessionHarness::~SessionHarness()
{
    // The link may already be gone with the session's teardown; a stop request reaches it anyway.
    if (session)
        session->requestStop();
    peer.closeFromPeer();
    session.reset();
    protocol.reset();
}

void SessionHarness::start()
{
    // Qt lets an object be moved only from the thread it lives in, so this thread gives the link
    // away before the session runs.
    link->moveToThread(session.get());
    session->start();
}

QByteArray SessionHarness::receive(int count, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (pending.size() < count) {
        // Rounded up: a short wait that truncated to nothing would never look at the link.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (!peer.waitForWritten(size_t(count - pending.size()), int(left.count())))
            break;
        pending += peer.takeWritten();
    }
    // With 14 bytes pending and a count of 12, the last 2 stay for the next call.
    const QByteArray head = pending.left(count);
    pending.remove(0, head.size());
    return head;
}

QByteArray SessionHarness::greet(const QByteArray& version)
{
    receive(12);
    send(version);
    receive(2);
    send(QByteArray("\x01", 1));
    receive(4);
    send(QByteArray("\x01", 1));
    return receive(serverInitLength());
}

SessionHarness::Expiry SessionHarness::expire(ManualClock& clock, int64_t timeoutNs)
{
    Expiry expiry;
    if (!waitUntil([&] { return peer.unreadBytes() == 0; }, kWaitMs) || !clock.settle())
        return expiry;
    // For a time-out of 10 s the clock stops at 9,999,999,999 ns, where the session must still be
    // waiting, and then goes on to 11 s.
    clock.advance(timeoutNs - 1);
    // A session that ended already never waits again, so it does not settle.
    expiry.waitedTheWholeTime = clock.settle() && !end.waitFor(0);
    clock.advance(1 + kSecondNs);
    expiry.endedAfter = waitFinished();
    return expiry;
}

int serverInitLength()
{
    // Width, height, pixel format, name length and a six-byte name: 30 bytes.
    return 2 + 2 + 16 + 4 + 6;
}

void SessionHarness::resizeCapture(CaptureSize size)
{
    CaptureLock lock(pump);
    capture->outputSize = size;
}

} // namespace Vonari
