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

namespace {

constexpr size_t kMostRectsPerUpdate = 150;
// Room the work list gets per damaged rectangle before the encoder splits them.
constexpr size_t kWorkEntriesPerRect = 4;
// Sides above this are no rectangle a client could be sent.
constexpr int32_t kLongestSide = 32767;

} // namespace

void RfbProtocol::writeUpdateHeader(IBuffer& out, uint16_t count)
{
    out.put(uint8_t(0)).put(uint8_t(0)).put(count);
}

void RfbProtocol::sendVideo(std::vector<Rect>& list)
{
    if (!updateRequested || !link || !encoderSet)
        return;
    IBuffer& out = link->buffer();
    const int64_t startBytes = out.totalBytes();

    const bool refreshing = fullRefresh;
    if (refreshing && !applyFullRefresh(list))
        return;
    if (resolutionPending && writeResolutionChange())
        return;

    const bool cursorNow = cursor.cursorPending;
    const bool pointerNow = pointerPending && hasEncoding(RfbEncoding::PointerPos);
    if (list.empty()) {
        const int count = int(cursorNow) + int(pointerNow);
        writeUpdateHeader(out, uint16_t(count));
        [[maybe_unused]] const int written = writePointerAndCursor(out, cursorNow, pointerNow);
        assert(written == count);
        out.flush();
        clearRequest();
        return;
    }

    Encoder* encoder = encoderSet->select(choice.preferred);
    if (!encoder)
        encoder = encoderSet->select(0);
    if (frameView.isEmpty()) {
        // Nothing to draw from yet: the request, and a full refresh taken up above, wait for
        // the first frame.
        if (refreshing)
            fullRefresh = true;
        return;
    }
    if (!composeWorkList(list, *encoder))
        return;

    const Image* source = &frameView;
    if (needsColourPass(*encoder)) {
        convertedArea = Rect{};
        for (const Rect& rect : scratch.work)
            convertedArea = convertedArea.united(rect);
        convertPixels(frameView, converted, convertedArea);
        source = &converted;
    }
    const int64_t copiedArea = noteCopies(*encoder);

    const bool named = namedTiles && encoder->encodingType() == RfbEncoding::Jpeg;
    if (named)
        lookUpNamedTiles(*source);
    const bool tiled = encoder->usesTileSet();
    if (tiled && !encodeTiles(*encoder, *source, named))
        return;

    const bool viaLanes = lanes.lanesInUse && lanes.count() > 0 && tiled && !named
        && !scratch.tiles.empty() && updateMarks;
    ++updateSerial;
    const size_t inlineRects = viaLanes ? 0 : scratch.work.size();
    const int count = int(cursorNow) + int(pointerNow) + int(updateMarks) + int(inlineRects)
        + moves.count;
    writeUpdateHeader(out, uint16_t(count));
    [[maybe_unused]] int written = writeCopies(out);

    if (updateMarks) {
        UpdateMarkRect mark;
        mark.laneTiles = viaLanes ? uint16_t(scratch.tiles.size()) : 0;
        mark.fullFrame = encoder->wantsFullFrame();
        mark.serial = updateSerial;
        addUpdateMarks(mark.blocks);
        mark.write(out);
        ++written;
        // The mark announces the lane tiles, so it must reach the client before any of them.
        out.flush();
    }

    int64_t laneBytes = 0;
    if (viaLanes) {
        if (!handOffLaneTiles(scratch.tiles, scratch.payloads, updateSerial, laneBytes)) {
            std::fputs("a lane would not take this update's tiles - "
                       "dropping the session rather than stranding them\n",
                       stderr);
            dropLink();
            return;
        }
    } else {
        if (!writeRectangles(out, *encoder, *source, named, tiled, written))
            return;
    }

    written += writePointerAndCursor(out, cursorNow, pointerNow);
    assert(written == count);
    {
        FlightZone zone(FlightKind::Write);
        out.flush();
    }
    // The diagnostics see the update as sent, with its moves and damage not yet cleared.
    dumpUpdateStages(frameView, *encoder, updateSerial, scratch.work);
    auditDamage(*this, scratch.work, scratch.carried, moves.count);
    finishUpdate(out.totalBytes() + laneBytes - startBytes, copiedArea,
                 refreshing || encoder->wantsFullFrame());
}

bool RfbProtocol::applyFullRefresh(std::vector<Rect>& list)
{
    CaptureSize size;
    if (pump) {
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
    fullRefresh = false;
    moves = {};
    return true;
}

bool RfbProtocol::composeWorkList(const std::vector<Rect>& list, Encoder& encoder)
{
    std::vector<Rect>& work = scratch.work;
    work.clear();
    work.reserve(list.size() * kWorkEntriesPerRect);
    if (encoder.wantsFullFrame()) {
        work.push_back(Rect{0, 0, frameView.height, frameView.width});
        moves = {};
    } else {
        for (const Rect& rect : list)
            encoder.splitRect(rect, work);
    }
    clipToFrame(work);
    Region::makeDisjoint(work, scratch.originals);
    if (work.empty())
        return false;

    scratch.carried.clear();
    Region::keepLargest(work, kMostRectsPerUpdate, scratch.carried);
    if (!scratch.carried.empty())
        FlightRecorder::mark(FlightKind::Deferred, saturateU32(scratch.carried.size()));
    return true;
}

void RfbProtocol::clipToFrame(std::vector<Rect>& work)
{
    const Rect frame{0, 0, frameView.height, frameView.width};
    const auto sendable = [](int32_t side) { return side >= 1 && side <= kLongestSide; };
    size_t kept = 0;
    for (const Rect& rect : work) {
        const Rect clipped = rect.intersected(frame);
        if (sendable(clipped.width()) && sendable(clipped.height()))
            work[kept++] = clipped;
    }
    const size_t dropped = work.size() - kept;
    work.resize(kept);
    if (dropped == 0)
        return;
    std::printf("clipped %zu rect(s) to the current framebuffer (%dx%d)\n", dropped,
                int(frameView.width), int(frameView.height));
    fullRefresh = true;
}

int64_t RfbProtocol::noteCopies(Encoder& encoder)
{
    int64_t area = 0;
    for (int32_t i = 0; i < moves.count; ++i) {
        const Move& move = moves.moves[size_t(i)];
        encoder.noteCopy(move.left - move.dx, move.top - move.dy, move.left, move.top,
                         move.right - move.left, move.bottom - move.top);
        area += move.destination().area();
    }
    return area;
}

int RfbProtocol::writeCopies(IBuffer& out)
{
    for (int32_t i = 0; i < moves.count; ++i) {
        const Move& move = moves.moves[size_t(i)];
        writeRectHeader(out, move.destination(), RfbEncoding::CopyRect);
        out.put(uint16_t(move.left - move.dx)).put(uint16_t(move.top - move.dy));
    }
    return moves.count;
}

void RfbProtocol::finishUpdate(int64_t updateBytes, int64_t copiedArea, bool wholeFrameSent)
{
    if (cacheHits > 0)
        FlightRecorder::mark(FlightKind::TileNamed, saturateU32(cacheHits));
    if (cacheMisses > 0)
        FlightRecorder::mark(FlightKind::TileSent, saturateU32(cacheMisses));
    cacheHits = 0;
    cacheMisses = 0;

    resetDamage(wholeFrameSent);
    if (moves.count > 0) {
        FlightRecorder::mark(FlightKind::Copied, saturateU32(copiedArea));
        moves = {};
    }

    int64_t ageUs = 0;
    if (firstDamageTime != 0) {
        ageUs = int64_t(flightNowNs() - firstDamageTime) / 1000;
        if (damage.isEmpty())
            firstDamageTime = 0;
    }
    FlightRecorder::mark(FlightKind::OnLink, saturateU32(flow.flowWait()));
    FlightRecorder::mark(FlightKind::OnScreen, saturateU32(flow.idleWait()));
    if (updateSerial != 0)
        FlightRecorder::mark(FlightKind::Update, updateSerial);
    FlightRecorder::mark(FlightKind::Age, saturateU32(ageUs));
    FlightRecorder::mark(FlightKind::Frame, saturateU32(updateBytes));

    flow.updateSent(updateBytes);
    clearRequest();
}

void RfbProtocol::resetDamage(bool wholeFrameSent)
{
    // The client asked only for the request area; what changed elsewhere is still owed to it
    // and goes out once a request covers it.
    std::vector<Rect>& owed = scratch.owed;
    owed.clear();
    if (!wholeFrameSent) {
        const Rect frame{0, 0, frameView.height, frameView.width};
        for (const Rect& rect : damage.rects)
            Region::appendOutside(rect.intersected(frame), requestArea, owed);
    }
    damage.clear();
    for (const std::vector<Rect>* left : {&scratch.carried, &owed}) {
        for (const Rect& rect : *left) {
            if (!rect.isEmpty())
                damage.add(rect);
        }
    }
}

} // namespace Vonari
