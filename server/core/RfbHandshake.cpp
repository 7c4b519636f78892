#include "core/RfbHandshake.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "core/ClientDamage.h"
#include "core/IProtocol.h"
#include "core/RfbMessageWriter.h"
#include "core/SessionWake.h"
#include "links/ILink.h"

#include <cstdio>
#include <string_view>

namespace Vonari {

namespace {

constexpr char kDesktopName[] = "Vonari";
constexpr int32_t kLegacyMergeSlack = 60;

} // namespace

RfbHandshake::RfbHandshake(ILink& clientLink, RfbMessageWriter& messageWriter,
                           Clock& timeOutClock, SessionWake& sessionWake,
                           ClientDamage& clientDamage, const IProtocol& owner, bool littleEndian)
    : link(clientLink),
      writer(messageWriter),
      clock(timeOutClock),
      wake(sessionWake),
      damage(clientDamage),
      session(owner),
      steps(clientLink, littleEndian)
{
}

bool RfbHandshake::waitForBytes(int64_t count)
{
    const int64_t deadline = deadlineAfter(clock.nowNs(), int64_t{kTimeoutMs} * 1000);
    for (;;) {
        if (link.bytesAvailable() >= count)
            return true;
        if (!link.isConnected() || session.stopRequested())
            return false;
        const int64_t now = clock.nowNs();
        if (now >= deadline)
            return false;
        // The link's arrivals, its end and a stop request all wake the session.
        wake.wait(clock, (deadline - now + 999) / 1000);
    }
}

bool RfbHandshake::negotiate()
{
    sessionThread.check("RfbHandshake");
    steps.sendVersion();
    for (;;) {
        // One step at a time, so that each of the states between them is entered in turn.
        while (steps.takeStep())
            follow(steps.step());
        const RfbGreeting::Step step = steps.step();
        if (step == RfbGreeting::Step::Done)
            return true;
        if (step == RfbGreeting::Step::Failed || !waitForBytes(steps.bytesWanted()))
            return false;
    }
}

void RfbHandshake::securityAccepted(bool legacy)
{
    sessionThread.check("RfbHandshake");
    if (legacy)
        damage.setMergeSlack(kLegacyMergeSlack);
    protocolState = SecurityAccepted;
}

void RfbHandshake::follow(RfbGreeting::Step step)
{
    switch (step) {
    case RfbGreeting::Step::Version:
    case RfbGreeting::Step::Failed:
        break;
    case RfbGreeting::Step::Offer:
        // A legacy client's damage merges wider from the moment its version is read.
        if (steps.legacy())
            damage.setMergeSlack(kLegacyMergeSlack);
        protocolState = VersionRead;
        break;
    case RfbGreeting::Step::SecurityChoice:
        protocolState = SecurityOffered;
        break;
    case RfbGreeting::Step::ClientInit:
        protocolState = SecurityAccepted;
        break;
    case RfbGreeting::Step::Done:
        // ClientInit read: the state stays at SecurityAccepted until ServerInit is written.
        break;
    }
}

void RfbHandshake::sendServerInit(uint16_t width, uint16_t height, const PixelFormat& format)
{
    sessionThread.check("RfbHandshake");
    writer.writeServerInit(link.buffer(), width, height, format, kDesktopName);
    logOutput("sent server init");
    protocolState = Running;
}

} // namespace Vonari
