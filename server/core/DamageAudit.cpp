/*
 * Diagnostics for an update that has already been written: one function dumps its stages as they
 * are wanted, the other checks that no screen change was missed. The audit keeps its own picture
 * of what the client holds and compares it with the captured frame. Differences that no sent or
 * deferred rectangle and no move explains are logged as leaked. The picture is then advanced the
 * way the client's is, with moves first and sent rectangles after, so the next call starts from
 * it.
 */
#include "core/DamageAudit.h"

#include "base/MoveList.h"
#include "base/Region.h"
#include "base/UpdateDiagnostics.h"
#include "core/ClientDamage.h"
#include "encoders/Encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace Vonari {

namespace {

void appendRects(std::string& line, const Region& region)
{
    for (const Rect& r : region.rects) {
        line += ' ';
        line += std::to_string(r.left) + ',' + std::to_string(r.top) + ','
            + std::to_string(r.right) + ',' + std::to_string(r.bottom);
    }
}

// For update 7 with one leaked rectangle that the damage still holds, the line reads "t
// 1700000000000 update 7 leaked 1 unowned 0 rects 10,20,30,40", with sides in the order left, top,
// right, bottom.
void logLeak(UpdateDiagnostics& diagnostics, uint32_t serial, const Region& leaked,
             const Region& unowned)
{
    // Calendar time, printed for reading the log beside others; nothing is timed with it.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::string line = "t "
        + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count())
        + " update " + std::to_string(serial) + " leaked " + std::to_string(leaked.rects.size())
        + " unowned " + std::to_string(unowned.rects.size()) + " rects";
    appendRects(line, leaked);
    if (!unowned.isEmpty()) {
        line += " unowned-rects";
        appendRects(line, unowned);
    }
    line += '\n';
    diagnostics.writeAuditLine(line);
}

// The client's copy, done on the model: rows are taken in the order that reads every source row
// before the copy overwrites it.
void replayMove(Image& model, const Move& move)
{
    const Rect bounds{0, 0, model.height, model.width};
    const Rect to = move.destination();
    const Rect from = move.source();
    if (to.isEmpty() || !bounds.contains(to) || !bounds.contains(from))
        return;
    const size_t stride = model.stride();
    const size_t bpp = size_t(model.bytesPerPixel());
    const size_t rowBytes = size_t(to.width()) * bpp;
    uint8_t* pixels = model.data();
    const auto copyRow = [&](int32_t row) {
        std::memmove(pixels + size_t(to.top + row) * stride + size_t(to.left) * bpp,
                     pixels + size_t(from.top + row) * stride + size_t(from.left) * bpp, rowBytes);
    };
    // Moving rows 0 to 99 down by 10 must start with row 99: going from the top, row 0 would
    // overwrite row 10 before row 10 was read. With equal tops either order works, since memmove
    // handles overlap within a row.
    if (from.top < to.top) {
        for (int32_t row = to.height() - 1; row >= 0; --row)
            copyRow(row);
    } else {
        for (int32_t row = 0; row < to.height(); ++row)
            copyRow(row);
    }
}

} // namespace

void dumpUpdateStages(const UpdateDiagnostics& diagnostics, const Image& frame,
                      Encoder& encoder, uint32_t serial, const std::vector<Rect>& sent)
{
    if (!diagnostics.stageSerialWanted(serial))
        return;
    if (diagnostics.stageWanted("1capture") && !frame.isEmpty())
        diagnostics.dumpGrayFromFrame("1capture", serial, frame.data(), frame.width,
                                      frame.height, frame.stride(), frame.bytesPerPixel());
    if (diagnostics.stageWanted("2model"))
        encoder.dumpModel(diagnostics, "2model", serial);
    if (diagnostics.stageWanted("1sent"))
        diagnostics.dumpSentRects(serial, sent);
}

void auditDamage(UpdateDiagnostics& diagnostics, DamageAuditModel& audit, const Image& frame,
                 const ClientDamage& damage, uint32_t serial, const std::vector<Rect>& sent,
                 const std::vector<Rect>& deferred, int32_t moveCount)
{
    if (!diagnostics.auditing() || frame.isEmpty())
        return;
    const bool logging = diagnostics.auditLogReady();

    Image& model = audit.picture;
    // On the first call, or after a change of size or format, there is nothing to compare with, so
    // the frame becomes the starting picture and this update is not judged.
    if (!model.hasPixels() || model.width != frame.width || model.height != frame.height
        || !model.hasFormat(frame.format)) {
        audit.detector.setTolerance(kAuditTolerance);
        model.copyFrom(&frame);
        return;
    }

    const MoveList& held = damage.moves();
    // The count must stay within the list: 5 asked with 3 held gives 3, and a negative count gives
    // 0.
    const int32_t moves = std::clamp(moveCount, 0, held.count);
    const Region changes = audit.detector.diff(&model, &frame);
    if (!changes.isEmpty() && logging) {
        Region covered;
        for (const std::vector<Rect>* list : {&sent, &deferred}) {
            for (const Rect& rect : *list)
                covered.add(rect);
        }
        for (int32_t i = 0; i < moves; ++i) {
            const Rect destination = held.moves[size_t(i)].destination();
            if (!destination.isEmpty())
                covered.add(destination);
        }
        // Unowned is the part of the leak that the client's damage does not hold either, so
        // nothing there marks it as still to be sent.
        const Region leaked = changes.subtract(covered);
        if (!leaked.isEmpty())
            logLeak(diagnostics, serial, leaked, leaked.subtract(damage.damage()));
    }

    // Moves come before the sent rectangles because they shift the client's old pixels; run
    // afterwards, they would drag fresh ones along. Leaked areas are not copied in, so they are
    // reported again while they differ and stay uncovered.
    for (int32_t i = 0; i < moves; ++i)
        replayMove(model, held.moves[size_t(i)]);
    // Deferred rectangles stay out of the model: they are still owed, and the update that
    // sends them copies them in.
    for (const Rect& rect : sent)
        model.copyRect(&frame, rect.left, rect.top, rect);
}

} // namespace Vonari
