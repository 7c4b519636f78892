#include "core/RfbProtocol.h"

#include "base/FlightRecord.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "base/FrameProfiler.h"
#include "base/Log.h"
#include "base/TimeUnits.h"
#include "core/AskCapture.h"
#include "core/DamageAudit.h"
#include "core/ForcedFormat.h"
#include "core/RfbInput.h"
#include "core/RfbWire.h"
#include "core/ScratchRects.h"
#include "core/SessionHost.h"
#include "core/SysCapture.h"
#include "core/SysInput.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

namespace Vonari {

namespace {

constexpr int32_t kSlowestPanelHz = 30;
constexpr int32_t kFastestPanelHz = 240;

constexpr int kSetupIdleWaitMs = 50;
constexpr int kSetupPartialWaitMs = 10;
constexpr int kClientBytesWaitMs = 16;
constexpr int64_t kFrameWaitUs = 4000;
constexpr int kNoPumpWaitMs = 4;

} // namespace

RfbProtocol::RfbProtocol(std::unique_ptr<ILink> clientLink, SessionHost* owner,
                         FramePump* frames, const SessionSettings& sessionSettings,
                         Clock& timeOutClock, QObject* parent)
    : IProtocol(frames, parent),
      link(clientLink.get()),
      ownedLink(std::move(clientLink)),
      server(owner),
      settings(sessionSettings),
      clientClock(timeOutClock),
      reader(*link, *this, settings.clipboardSync),
      clipboard(server, writer, link->buffer(), settings.clipboardSync),
      flow(wake(), clientClock,
           SendBudget(SendBudget::kFloorBytes, 0, settings.queueingTargetUs)),
      tileLanes(server, writer, link->buffer(), settings.productProtocol, clientClock),
      damage(settings.damageLog),
      composer(damage, tileLanes.lanes(), [this] { dropLink(); }, settings.productProtocol,
               settings.colorEffects, settings.encodings.encoders.forceFormatDither),
      encodings(&link->buffer(), settings.encodings, clientClock, settings.productProtocol),
      greeting(*link, writer, clientClock, wake(), damage, *this, settings.productProtocol),
      cursor(settings.cursorShapes, settings.colorEffects, composer.translator())
{
    // Client bytes and the connection's end wake the session wherever it sleeps.
    link->setReadyReadHandler([this] { wake().notify(); });
    link->setDisconnectedHandler([this] { wake().notify(); });
    input = std::make_unique<RfbInput>(server ? server->createInput() : nullptr, settings.input,
                                       clientClock);
}

RfbProtocol::~RfbProtocol()
{
    teardown();
}

void RfbProtocol::run()
{
    // The waiting room said so when it took the connection in.
    if (!greeting.greeted())
        logOutput("client connected: %s", qPrintable(link->peerAddress()));
    link->tune();
    if (handshake())
        setupLoop();
    onDisconnected();
}

bool RfbProtocol::handshake()
{
    if (!greeting.greeted() && !greeting.negotiate())
        return false;
    sendServerInit();
    return true;
}

void RfbProtocol::sendServerInit()
{
    CaptureSize size;
    InputGeometry geometry;
    if (FramePump* pump = framePump()) {
        std::tie(size, geometry) =
            askCapture(*pump, std::pair(size, geometry), [](const SysCapture& plugin) {
                return std::pair(plugin.size(), inputGeometry(plugin));
            });
    }

    logOutput("sending server init...");

    // Updates go out in the advertised format until the client sends SetPixelFormat.
    PixelFormat announced = kFrameFormat;
    if (const ForcedFormat* forced = settings.encodings.forcedFormat) {
        logOutput("%s", forced->announcement);
        announced = forced->format;
    }
    encodings.resetFormat(announced);
    greeting.sendServerInit(uint16_t(size.width), uint16_t(size.height), announced);

    // Pointer positions are mapped from the framebuffer just given.
    geometry.output = forcedOutputSize();
    input->setGeometry(geometry);
}

void RfbProtocol::teardown()
{
    tileLanes.close();
    encodings.closeEncoders();
    clipboard.close();
    if (ownedLink) {
        ownedLink->clearHandlers();
        ownedLink.reset();
        link = nullptr;
    }
}

bool RfbProtocol::linkUsable() const
{
    return link && link->isConnected() && !disconnectHandled() && !stopRequested();
}

void RfbProtocol::dropLink()
{
    link->detach();
    link = nullptr;
}

void RfbProtocol::onSetEncodings(std::span<const int32_t> list)
{
    const ClientEncodings::Offers offers = encodings.setEncodings(list);
    // The next cursor shape goes out in the form these encodings call for, even if unchanged.
    cursor.reset();
    composer.setNamedTiles(offers.namedTiles);
    if (composer.holdsNamedTiles())
        logOutput("    client holds named tiles (23)");
    composer.setClientCopies(offers.clientCopies);
    if (composer.clientCopies())
        logOutput("    client can copy within its own screen (1)");
    marks.setEnabled(offers.updateMarks);
    if (marks.isEnabled())
        logOutput("    client reads the update mark (-350)");
    if (offers.tileLanes)
        offerLanes();
    invalidateServerCursor();
}

void RfbProtocol::onSetPixelFormat(PixelFormat format)
{
    // The cursor goes out again in whatever format this request leaves in force.
    invalidateServerCursor();
    encodings.setPixelFormat(format);
}

bool RfbProtocol::fetchFrame()
{
    HeldFrame& frame = heldFrame();
    if (!frame.fetch())
        return false;
    damage.addFrame(frame.handOff(), composer.clientCopies());
    return true;
}

void RfbProtocol::mergeDamage(std::vector<Rect>& update, bool incrementalUpdate)
{
    damage.mergeDamage(update, incrementalUpdate);
}

void RfbProtocol::offerLanes()
{
    tileLanes.offer();
}

void RfbProtocol::onLanesOpened(uint8_t opened)
{
    tileLanes.takeOpened(opened);
}

void RfbProtocol::onClientCutText(const QByteArray& cutText)
{
    clipboard.takeClientText(cutText);
}

void RfbProtocol::sendClip(const QString& text)
{
    if (link)
        clipboard.sendText(text);
}

void RfbProtocol::invalidateServerCursor()
{
    if (server)
        server->invalidateCursor();
}

void RfbProtocol::sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                             int32_t hotY, uint64_t serial, bool force)
{
    if (protocolStateNow() != Running)
        return;
    if (force)
        cursor.forgetShape();
    if (!cursor.update(shape, mask, hotX, hotY, hasEncoding(RfbEncoding::CursorWithAlpha),
                       hasEncoding(RfbEncoding::RichCursor), serial))
        return;

    // While the capture plugin is being replaced the shape keeps its size.
    double scale = 1.0;
    if (FramePump* pump = framePump())
        scale = askCapture(*pump, scale,
                           [](const SysCapture& plugin) { return plugin.outputScale(); });
    cursor.rescale(scale);
    cursor.convert(encodings.pixelFormat());
}

void RfbProtocol::sendPointerPos(int32_t x, int32_t y)
{
    if (protocolStateNow() != Running || !hasEncoding(RfbEncoding::PointerPos)
        || !settings.cursorPipeline)
        return;
    writer.queuePointer(uint16_t(x), uint16_t(y));
}

bool RfbProtocol::panelLevelsWanted() const
{
    // Only the product's own client protocol has them, and only once the client has its
    // ServerInit.
    return settings.productProtocol && protocolStateNow() == Running && link;
}

void RfbProtocol::sendBacklight(uint8_t level)
{
    if (panelLevelsWanted())
        writer.writeBacklight(link->buffer(), level);
}

void RfbProtocol::sendWarmth(uint8_t level)
{
    if (panelLevelsWanted())
        writer.writeWarmth(link->buffer(), level);
}

void RfbProtocol::sendResolution(int32_t width, int32_t height)
{
    // No state check: a change posted during the handshake goes out with the first update.
    writer.queueResolution(width, height);
    damage.openRequest();
}

bool RfbProtocol::writeResolutionChange()
{
    if (!writer.writeResolutionChange(link->buffer(),
                                      hasEncoding(RfbEncoding::DesktopConfiguration),
                                      hasEncoding(RfbEncoding::DesktopSize)))
        return false;
    damage.requestFullRefresh(); // the next update repaints the whole new framebuffer
    clearRequest();
    return true;
}

bool RfbProtocol::sendUpdateMarks(IBuffer& out)
{
    EncoderSet* encoderSet = encodings.encoders();
    return marks.sendUpdateMarks(out, encoderSet ? encoderSet->currentEncoder() : nullptr,
                                 heldFrame().view().width, heldFrame().view().height);
}

bool RfbProtocol::readMessage()
{
    return link && reader.readMessage();
}

void RfbProtocol::onOversizedMessage(int64_t bytes)
{
    logError("oversized message (%lld bytes), disconnecting", static_cast<long long>(bytes));
    dropLink();
}

void RfbProtocol::onKeyEvent(uint32_t keysym, bool down)
{
    input->key(keysym, down);
}

void RfbProtocol::onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y,
                                  uint16_t width, uint16_t height)
{
    damage.takeRequest(incrementalRequest, Rect{y, x, int32_t(y) + height, int32_t(x) + width});
    // The client asks for everything again, so nothing it was believed to hold counts.
    EncoderSet* encoderSet = encodings.encoders();
    if (!incrementalRequest && encoderSet && encoderSet->currentEncoder())
        encoderSet->currentEncoder()->resetModel();
}

void RfbProtocol::onPointerEvent(uint8_t mask, uint16_t x, uint16_t y)
{
    // As the capture last published it, so that input never waits for a grab under way; while
    // there is no capture plugin the values last given stay.
    InputGeometry geometry = input->geometry();
    if (FramePump* pump = framePump())
        geometry = pump->publishedGeometry().value_or(geometry);
    geometry.output = forcedOutputSize();
    input->updateGeometry(geometry);
    input->pointer(x, y, mask);
}

CaptureSize RfbProtocol::forcedOutputSize() const
{
    const CaptureSize forced = server ? server->forcedOutputSize() : CaptureSize{};
    if (forced.width <= 0 || forced.height <= 0)
        return {};
    // What the client holds is the framebuffer it was last given: the forced size once a
    // capture fitted its frames to it and the client heard of it, the capture's own size from a
    // capture that keeps it.
    const Rect& given = writer.clientFramebuffer();
    return {given.width(), given.height()};
}

void RfbProtocol::onPanelRate(uint8_t hertz)
{
    if (hertz < kSlowestPanelHz || hertz > kFastestPanelHz) {
        logOutput("client reported invalid refresh rate: %dHz, ignoring", int(hertz));
        return;
    }
    // Over a network link the video rate stays at or below the ceiling by sending one frame
    // every few refreshes.
    const int32_t ceiling = settings.videoCeilingHz;
    int32_t refreshesPerFrame = 1;
    if (link->isNetwork() && ceiling > 0 && ceiling < hertz)
        refreshesPerFrame = std::max(2, (hertz + ceiling - 1) / ceiling);
    const int64_t interval = int64_t(refreshesPerFrame) * kUsPerSecond / hertz;
    setFrameInterval(interval);
    emit clientPanelRate(int(hertz));
    logOutput("client panel %dHz -> video %gHz (%gms, one frame every %d refresh%s)%s",
              int(hertz), double(kUsPerSecond) / double(interval), double(interval) / 1000,
              int(refreshesPerFrame), refreshesPerFrame != 1 ? "es" : "",
              refreshesPerFrame >= 2 ? " - network ceiling" : "");
}

void RfbProtocol::onOrientation(bool portrait)
{
    logOutput("client orientation: %s", portrait ? "portrait" : "landscape");
    emit clientOrientationReceived(portrait);
}

void RfbProtocol::onBacklight(uint8_t level)
{
    onPanelLevel("client backlight: ", level, &IProtocol::clientBacklightReceived);
}

void RfbProtocol::onWarmth(uint8_t level)
{
    onPanelLevel("client warmth: ", level, &IProtocol::clientWarmthReceived);
}

void RfbProtocol::onPanelLevel(const char* label, uint8_t level,
                               void (IProtocol::*received)(int))
{
    logOutput("%s%d%%", label, int(level));
    emit(this->*received)(int(level));
}

void RfbProtocol::setupLoop()
{
    logOutput("entering main loop");
    logOutput("waiting for client setup...");
    const int64_t deadline = deadlineAfter(clientClock.nowNs(), int64_t{kSetupTimeoutMs} * 1000);
    bool encodingsSeen = false;
    bool requestSeen = false;
    while (linkUsable() && !(encodingsSeen && requestSeen)) {
        if (clientClock.nowNs() >= deadline) {
            logError("timeout waiting for client setup");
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
            encodingsSeen = encodingsSeen || uint8_t(type) == RfbMessageReader::SetEncodings;
            requestSeen =
                requestSeen || uint8_t(type) == RfbMessageReader::FramebufferUpdateRequest;
            continue;
        }
        if (!linkUsable())
            break;
        awaitClient(kSetupPartialWaitMs);
    }
    if (!(encodingsSeen && requestSeen)) {
        logError("client setup incomplete");
        return;
    }
    logOutput("client setup complete, starting frame loop");
    emit clientSetupComplete();
    frameLoop(settings.pushMode);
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
        // still: a client that has just connected would otherwise stay blank. So is one that
        // covers damage an earlier request left, which no newer frame may ever bring again, and
        // one met by a full refresh the session owes.
        const bool requestOwed = damage.updateRequested() && !heldFrame().view().isEmpty()
            && (!damage.incremental() || damage.owesWithinRequest() || damage.fullRefresh());
        if (!fetchFrame() && !pseudoRectsPending() && !requestOwed) {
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
    // Input still queued once the session must stop, or its client has gone, is not acted on.
    while (linkUsable() && readMessage()) {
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
    // A full refresh owed on a still screen has no damage behind it, yet still goes out.
    if (list.empty() && !pseudoRectsPending() && !damage.fullRefresh())
        return true;
    // Pixels to send but no frame to take them from: waiting beats asking again at once.
    if (!list.empty() && heldFrame().view().isEmpty()) {
        idle();
        return true;
    }
    try {
        sendVideo(list);
    } catch (const std::exception& error) {
        logError("sendVideo error: %s", error.what());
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
    const int64_t start = clientClock.nowNs();
    if (link->isConnected() && sendUpdateMarks(link->buffer()))
        clearRequest();
    else if (FramePump* pump = framePump())
        wake().wait(pump->frameClock(), kFrameWaitUs); // a frame ends it, as other news does
    else
        awaitClient(kNoPumpWaitMs);
    flow.addIdleWait((clientClock.nowNs() - start) / 1000);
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
    wake().wait(clientClock, int64_t{milliseconds} * 1000);
}

void RfbProtocol::sendVideo(std::vector<Rect>& list)
{
    EncoderSet* encoderSet = encodings.encoders();
    if (!damage.updateRequested() || !link || !encoderSet)
        return;
    IBuffer& out = link->buffer();
    const int64_t startBytes = out.totalBytes();

    const bool refreshing = damage.fullRefresh();
    if (refreshing && !applyFullRefresh(list))
        return;
    if (writer.resolutionPending() && writeResolutionChange())
        return;

    const bool cursorNow = cursor.pending();
    const bool pointerNow = writer.pointerPending() && hasEncoding(RfbEncoding::PointerPos);
    if (list.empty()) {
        const int count = int(cursorNow) + int(pointerNow);
        writer.beginUpdate(out, uint16_t(count));
        writer.writePointerAndCursor(out, cursor, cursorNow, pointerNow);
        writer.endUpdate();
        out.flush();
        clearRequest();
        return;
    }

    Encoder* encoder = encoderSet->select(encodings.encodingChoice().preferred);
    if (!encoder)
        encoder = encoderSet->select(0);
    const Image& frame = heldFrame().view();
    if (frame.isEmpty()) {
        // Nothing to draw from yet: the request, and a full refresh taken up above, wait for
        // the first frame.
        if (refreshing)
            damage.requestFullRefresh();
        return;
    }
    if (!composer.composeWorkList(list, *encoder, frame, writer.clientFramebuffer()))
        return;

    const Image& source = composer.pixelSource(frame, *encoder, encodings.pixelFormat());
    const int64_t copiedArea = composer.noteCopies(*encoder);

    const bool named = composer.holdsNamedTiles() && encoder->encodingType() == RfbEncoding::Jpeg;
    if (named)
        composer.lookUpNamedTiles(source, encoderSet->jpegQualitySetting());
    const bool tiled = encoder->usesTileSet();
    if (tiled && !composer.encodeTiles(*encoder, source, named))
        return;

    const bool withMark = marks.isEnabled();
    const LaneSet& lanes = tileLanes.lanes();
    const bool viaLanes = lanes.inUse() && lanes.count() > 0 && tiled && !named
        && !composer.tiles().empty() && withMark;
    const uint32_t updateSerial = marks.nextSerial();
    const size_t inlineRects = viaLanes ? 0 : composer.work().size();
    const int count = int(cursorNow) + int(pointerNow) + int(withMark) + int(inlineRects)
        + damage.moves().count;
    writer.beginUpdate(out, uint16_t(count));
    writer.addRectangles(composer.writeCopies(out));

    if (withMark) {
        UpdateMarkRect mark;
        mark.laneTiles = viaLanes ? uint16_t(composer.tiles().size()) : 0;
        mark.fullFrame = encoder->wantsFullFrame();
        mark.serial = updateSerial;
        marks.addUpdateMarks(mark.blocks, encoderSet->currentEncoder(), frame.width, frame.height);
        mark.write(out);
        writer.addRectangles(1);
        // The mark announces the lane tiles, so it must reach the client before any of them.
        out.flush();
    }

    int64_t laneBytes = 0;
    if (viaLanes) {
        if (!composer.handOffLaneTiles(updateSerial, laneBytes)) {
            logError("a lane would not take this update's tiles - "
                     "dropping the session rather than stranding them");
            dropLink();
            return;
        }
    } else {
        int written = 0;
        const bool whole = composer.writeRectangles(out, *encoder, source, named, tiled, written);
        writer.addRectangles(written);
        if (!whole)
            return;
    }

    writer.writePointerAndCursor(out, cursor, cursorNow, pointerNow);
    writer.endUpdate();
    {
        FlightZone zone(FlightKind::Write);
        out.flush();
    }
    // The diagnostics see the update as sent, with its moves and damage not yet cleared.
    if (settings.diagnostics) {
        dumpUpdateStages(*settings.diagnostics, frame, *encoder, updateSerial, composer.work());
        composer.auditUpdate(*settings.diagnostics, frame, updateSerial);
    }
    finishUpdate(out.totalBytes() + laneBytes - startBytes, copiedArea,
                 refreshing || encoder->wantsFullFrame());
}

bool RfbProtocol::applyFullRefresh(std::vector<Rect>& list)
{
    CaptureSize size;
    if (FramePump* pump = framePump())
        size = askCapture(*pump, size, [](const SysCapture& plugin) { return plugin.size(); });
    // No capture (one is being replaced, or none would start) has no whole picture to send:
    // the refresh and the request wait for the next, rather than clip an empty rectangle and
    // ask again each turn.
    if (size.width <= 0 || size.height <= 0)
        return false;
    list.assign(1, Rect{0, 0, size.height, size.width});
    damage.startFullRefresh();
    return true;
}

void RfbProtocol::finishUpdate(int64_t updateBytes, int64_t copiedArea, bool wholeFrameSent)
{
    composer.reportNamedTiles();
    const Image& frame = heldFrame().view();
    damage.resetDamage(Rect{0, 0, frame.height, frame.width}, composer.carried(),
                       wholeFrameSent);
    if (damage.moves().count > 0) {
        FlightRecorder::mark(FlightKind::Copied, saturateU32(copiedArea));
        damage.dropMoves();
    }

    // Frames are stamped on the pump's clock; a session without a pump has no damage to age.
    const int64_t ageUs = framePump() ? damage.settleAge(framePump()->frameClock().nowNs()) : 0;
    FlightRecorder::mark(FlightKind::OnLink, saturateU32(flow.flowWait()));
    FlightRecorder::mark(FlightKind::OnScreen, saturateU32(flow.idleWait()));
    if (marks.serial() != 0)
        FlightRecorder::mark(FlightKind::Update, marks.serial());
    FlightRecorder::mark(FlightKind::Age, saturateU32(ageUs));
    FlightRecorder::mark(FlightKind::Frame, saturateU32(updateBytes));

    flow.updateSent(updateBytes);
    clearRequest();
}

} // namespace Vonari
