#include "core/RfbProtocol.h"

#include "base/FrameProfiler.h"
#include "base/ServerOptions.h"
#include "core/RfbWire.h"
#include "core/ScratchRects.h"
#include "core/SteadyTime.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"

#include <cstdio>
#include <exception>

namespace Vonari {

namespace {

enum SetupMessage : uint8_t {
    SetEncodings = 2,
    FramebufferUpdateRequest = 3,
};

constexpr int kSetupIdleWaitMs = 50;
constexpr int kSetupPartialWaitMs = 10;
constexpr int kClientBytesWaitMs = 16;
constexpr int64_t kFrameWaitUs = 4000;
constexpr int kNoPumpWaitMs = 4;

} // namespace

bool RfbProtocol::pushMode()
{
    return options().productProtocol != options().invertUpdateMode;
}

void RfbProtocol::setupLoop()
{
    std::puts("entering main loop");
    std::puts("waiting for client setup...");
    const int64_t deadline = deadlineAfter(clientClock.nowNs(), int64_t{kSetupTimeoutMs} * 1000);
    bool encodingsSeen = false;
    bool requestSeen = false;
    while (linkUsable() && !(encodingsSeen && requestSeen)) {
        if (clientClock.nowNs() >= deadline) {
            std::fputs("timeout waiting for client setup\n", stderr);
            return;
        }
        runTasks();
        if (!linkUsable())
            break;
        if (link->bytesAvailable() == 0) {
            awaitClient(kSetupIdleWaitMs);
            continue;
        }
        char type = 0;
        link->peek(&type, 1);
        if (readMessage()) {
            encodingsSeen = encodingsSeen || uint8_t(type) == SetEncodings;
            requestSeen = requestSeen || uint8_t(type) == FramebufferUpdateRequest;
            continue;
        }
        if (!linkUsable())
            break;
        awaitClient(kSetupPartialWaitMs);
    }
    if (!(encodingsSeen && requestSeen)) {
        std::fputs("client setup incomplete\n", stderr);
        return;
    }
    std::puts("client setup complete, starting frame loop");
    emit clientSetupComplete();
    frameLoop(pushMode());
}

void RfbProtocol::frameLoop(bool push)
{
    while (linkUsable()) {
        FrameProfiler::tick();
        runTasks();
        if (!readWaitingMessages())
            return;
        if (!flowControl())
            continue;
        if ((!push || fullFrameEncoder()) && !damage.updateRequested()) {
            if (!waitForClientBytes())
                return;
            continue;
        }
        // An outstanding request for the whole area is answered even when the screen stands
        // still: a client that has just connected would otherwise stay blank.
        const bool wholeAreaOwed =
            damage.updateRequested() && !damage.incremental() && !heldFrame().view().isEmpty();
        if (!fetchFrame() && !pseudoRectsPending() && !wholeAreaOwed) {
            idle();
            continue;
        }
        if (!composeUpdate())
            return;
    }
}

bool RfbProtocol::flowControl()
{
    return flow.admit(*link, tileLanes.lanes());
}

bool RfbProtocol::readWaitingMessages()
{
    while (readMessage()) {
    }
    return linkUsable();
}

bool RfbProtocol::fullFrameEncoder() const
{
    const EncoderSet* encoderSet = encodings.encoders();
    const Encoder* current = encoderSet ? encoderSet->currentEncoder() : nullptr;
    return current && current->wantsFullFrame();
}

bool RfbProtocol::pseudoRectsPending() const
{
    return cursor.pending()
        || (writer.pointerPending() && hasEncoding(RfbEncoding::PointerPos));
}

bool RfbProtocol::composeUpdate()
{
    // In push mode this stands in for the client's request.
    damage.openRequest();
    std::vector<Rect>& list = emptiedScratchRects();
    mergeDamage(list, damage.incremental());
    if (list.empty() && !pseudoRectsPending())
        return true;
    // Pixels to send but no frame to take them from: waiting beats asking again at once.
    if (!list.empty() && heldFrame().view().isEmpty()) {
        idle();
        return true;
    }
    try {
        sendVideo(list);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sendVideo error: %s\n", error.what());
        dropLink();
        clearRequest();
    }
    if (!link || !link->isConnected()) {
        onDisconnected();
        return false;
    }
    if (disconnectHandled() || stopRequested())
        return false;
    // An update that went out answers the request. One still open found nothing it could send
    // (an empty request area, an encoder that produced nothing): asking again at once would
    // spin until the client's next message, so the turn waits as an idle one does.
    if (damage.updateRequested())
        idle();
    return true;
}

void RfbProtocol::idle()
{
    const int64_t start = steadyMicros();
    if (link->isConnected() && sendUpdateMarks(link->buffer()))
        clearRequest();
    else if (FramePump* pump = framePump())
        wake().wait(pump->frameClock(), kFrameWaitUs); // a frame ends it, as other news does
    else
        awaitClient(kNoPumpWaitMs);
    flow.addIdleWait(steadyMicros() - start);
}

bool RfbProtocol::waitForClientBytes()
{
    // A posted task may open an update itself (a resolution change does); then the wait is over.
    while (linkUsable() && !damage.updateRequested()
           && link->bytesAvailable() < reader.minBytes()) {
        awaitClient(kClientBytesWaitMs);
        runTasks();
    }
    return linkUsable();
}

void RfbProtocol::awaitClient(int milliseconds)
{
    if (link->announcesArrivals())
        wake().wait(clientClock, int64_t{milliseconds} * 1000);
    else
        link->waitForReadyRead(milliseconds);
}

} // namespace Vonari
