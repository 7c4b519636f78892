/*
 * Builds one framebuffer update for the client's open request and sends it. sendVideo first
 * settles the cases that need no pixels: a resolution change, or an empty list with at most a
 * cursor and a pointer position. Otherwise the composer turns the list into work, and the header,
 * copies, mark, tiles, pointer and cursor go out in that order. The header states the rectangle
 * count before the rectangles are written, so the count is worked out ahead and must match.
 * finishUpdate then settles damage, statistics and flow, and closes the request.
 */
#include "core/RfbProtocol.h"

#include "base/FlightClock.h"
#include "base/FlightRecord.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "core/DamageAudit.h"
#include "core/RfbWire.h"
#include "core/SysCapture.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"

#include <cassert>
#include <cstdio>

namespace Vonari {


// The returns for a missing capture size, an empty frame or failed composing do not call
// clearRequest, so the client's request is not used up by an update that was never sent.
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
        // With neither cursor nor pointer due this is a header with count 0, which still answers
        // the request.
        writer.writeUpdateHeader(out, uint16_t(count));
        [[maybe_unused]] const int written
            = writer.writePointerAndCursor(out, cursor, cursorNow, pointerNow);
        assert(written == count);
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
    if (!composer.composeWorkList(list, *encoder, frame))
        return;

    const Image& source = composer.pixelSource(frame, *encoder, encodings.pixelFormat());
    const int64_t copiedArea = composer.noteCopies(*encoder);

    const bool named = composer.holdsNamedTiles() && encoder->encodingType() == RfbEncoding::Jpeg;
    if (named)
        composer.lookUpNamedTiles(source, encoderSet->jpegQualitySetting());
    const bool tiled = encoder->usesTileSet();
    // Tiles are encoded before the update header is written: a failure here can drop the update
    // without leaving a half-written one in the stream.
    if (tiled && !composer.encodeTiles(*encoder, source, named))
        return;

    const bool withMark = marks.isEnabled();
    const LaneSet& lanes = tileLanes.lanes();
    // Lanes need the mark, which tells the client how many tiles to expect there. Named tiles stay
    // inline because their ids are written with the rectangle headers.
    const bool viaLanes = lanes.lanesInUse && lanes.count() > 0 && tiled && !named
        && !composer.tiles().empty() && withMark;
    const uint32_t updateSerial = marks.nextSerial();
    const size_t inlineRects = viaLanes ? 0 : composer.work().size();
    // Lane tiles are not counted. With a cursor, a mark, 5 work rectangles and 2 moves, the count
    // is 1 + 0 + 1 + 5 + 2 = 9 inline, but 4 when the tiles take the lanes.
    const int count = int(cursorNow) + int(pointerNow) + int(withMark) + int(inlineRects)
        + damage.moves().count;
    writer.writeUpdateHeader(out, uint16_t(count));
    [[maybe_unused]] int written = composer.writeCopies(out);

    if (withMark) {
        UpdateMarkRect mark;
        mark.laneTiles = viaLanes ? uint16_t(composer.tiles().size()) : 0;
        mark.fullFrame = encoder->wantsFullFrame();
        mark.serial = updateSerial;
        marks.addUpdateMarks(mark.blocks, encoderSet->currentEncoder(), frame.width, frame.height);
        mark.write(out);
        ++written;
        // The mark announces the lane tiles, so it must reach the client before any of them.
        out.flush();
    }

    int64_t laneBytes = 0;
    if (viaLanes) {
        if (!composer.handOffLaneTiles(updateSerial, laneBytes)) {
            std::fputs("a lane would not take this update's tiles - "
                       "dropping the session rather than stranding them\n",
                       stderr);
            dropLink();
            return;
        }
    } else {
        if (!composer.writeRectangles(out, *encoder, source, named, tiled, written))
            return;
    }

    written += writer.writePointerAndCursor(out, cursor, cursorNow, pointerNow);
    assert(written == count);
    {
        FlightZone zone(FlightKind::Write);
        out.flush();
    }
    // The diagnostics see the update as sent, with its moves and damage not yet cleared.
    dumpUpdateStages(frame, *encoder, updateSerial, composer.work());
    composer.auditUpdate(frame, updateSerial);
    // Lane tiles bypass this buffer, so their bytes are added to what the buffer's running total
    // grew by.
    finishUpdate(out.totalBytes() + laneBytes - startBytes, copiedArea,
                 refreshing || encoder->wantsFullFrame());
}

bool RfbProtocol::applyFullRefresh(std::vector<Rect>& list)
{
    CaptureSize size;
    if (FramePump* pump = framePump()) {
        // The capture stays locked only while its size is read; the lock ends with this block.
        CaptureLock capture = pump->lockCapture();
        if (const SysCapture* plugin = capture.capture())
            size = plugin->size();
    }
    // No capture (one is being replaced, or none would start) has no whole picture to send:
    // the refresh and the request wait for the next, rather than clip an empty rectangle and
    // ask again each turn.
    if (size.width <= 0 || size.height <= 0)
        return false;
    list.assign(1, Rect{0, 0, size.height, size.width});
    damage.startFullRefresh();
    return true;
}

// Runs once the update is flushed. The moves are read for the statistics before they are dropped,
// and the request is closed last.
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

    const int64_t ageUs = damage.settleAge(flightNowNs());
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
