/*
 * Collects what one client still has to be sent and cuts updates out of it. addFrame adds a
 * frame's damage and moves, mergeDamage copies the part inside the request area into an update,
 * and resetDamage then rewrites the damage as what that update left. The request area must stay
 * the same between those two, since both cut by it. settleAge forgets the oldest time only when no
 * damage is left, so it belongs after resetDamage.
 */
#include "core/ClientDamage.h"

#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "core/FrameHandOff.h"

#include <algorithm>

namespace Vonari {

namespace {

struct Tally
{
    size_t rects = 0;
    int64_t pixels = 0;
};

Tally tally(const std::vector<Rect>& rects)
{
    Tally total{rects.size(), 0};
    for (const Rect& rect : rects)
        total.pixels += rect.area();
    return total;
}

void logMerge(const Tally& in, const Tally& out)
{
    // Growth from 1000 to 1250 pixels gives 250 * 100 / 1000 = 25 percent; the test for 0 avoids a
    // division by zero.
    const long long grown = in.pixels == 0 ? 0 : (out.pixels - in.pixels) * 100 / in.pixels;
    logError("[merge] in rects=%zu px=%lld -> out rects=%zu px=%lld (+%lld%%)",
             in.rects, static_cast<long long>(in.pixels), out.rects,
             static_cast<long long>(out.pixels), grown);
}

bool allInside(const MoveList& moves, const Rect& area)
{
    // Only the first count entries are in use. An empty list counts as inside.
    return std::all_of(moves.moves.begin(), moves.moves.begin() + moves.count,
                       [&](const Move& move) { return area.contains(move.destination()); });
}

} // namespace

void ClientDamage::takeRequest(bool incrementalRequest, const Rect& asked)
{
    sessionThread.check("ClientDamage");
    // A full request not answered yet stays full, over both areas: an incremental one that
    // follows it before the answer must not drop the picture the client is waiting for.
    const bool fullPending = requested && !incrementalOnly;
    requested = true;
    incrementalOnly = incrementalRequest && !fullPending;
    // A full request for the left half followed by an incremental one for the right half stays
    // full and covers both halves.
    area = fullPending ? area.united(asked) : asked;
}

bool ClientDamage::owesWithinRequest() const
{
    // A copy is judged by its destination, the place where it changes pixels.
    const auto within = [this](const Rect& rect) { return rect.intersects(area); };
    return std::any_of(owed.rects.begin(), owed.rects.end(), within)
        || std::any_of(held.moves.begin(), held.moves.begin() + held.count,
                       [&](const Move& move) { return within(move.destination()); });
}

void ClientDamage::addFrame(FrameHandOff& handOff, bool copyRectOk)
{
    sessionThread.check("ClientDamage");
    if (!copyRectOk) {
        handOff.moves.addToRegion(owed);
        handOff.moves = {};
    }
    // When the new moves cannot be joined to the held ones, both lists become damage, so no moved
    // area goes unsent.
    if (!held.absorb(handOff.moves, owed)) {
        held.addToRegion(owed);
        held = {};
        handOff.moves.addToRegion(owed);
    }
    owed.rects.insert(owed.rects.end(), handOff.dirty.rects.begin(), handOff.dirty.rects.end());
    owed.compactIfDue();

    // 0 means that nothing is waiting, so the first frame sets the time and later ones leave it.
    if (oldestNs == 0 && (!owed.isEmpty() || held.count > 0))
        oldestNs = handOff.publishedNs;
    if (handOff.fullRefresh) {
        refreshOwed = true;
        held.addToRegion(owed);
        held = {};
        FlightRecorder::mark(FlightKind::Refresh, 0);
    }
}

void ClientDamage::mergeDamage(std::vector<Rect>& update, bool incrementalUpdate)
{
    sessionThread.check("ClientDamage");
    if (!incrementalUpdate) {
        // The whole area goes out, so copies would only repeat it.
        held = {};
        update.push_back(area);
        return;
    }
    // One copy that ends outside the area turns the whole list into damage; the part outside then
    // stays owed for a later request.
    if (!allInside(held, area)) {
        held.addToRegion(owed);
        held = {};
    }

    // The damage itself stays as it is: the update settles what it no longer owes.
    merged = owed;
    // Compacts in place: kept never passes the entry being read, so a write touches only entries
    // already handled.
    size_t kept = 0;
    for (const Rect& rect : merged.rects) {
        const Rect inside = rect.intersected(area);
        if (!inside.isEmpty())
            merged.rects[kept++] = inside;
    }
    merged.rects.resize(kept);
    if (merged.rects.empty())
        return;

    const Tally before = mergeLog ? tally(merged.rects) : Tally{};
    // The assignment from owed replaced the whole region, so this client's slack is set again for
    // each update.
    merged.mergeSlackPercent = slack;
    merged.cap();
    if (mergeLog)
        logMerge(before, tally(merged.rects));
    update.insert(update.end(), merged.rects.begin(), merged.rects.end());
}

void ClientDamage::resetDamage(const Rect& frame, const std::vector<Rect>& carried,
                               bool wholeFrameSent)
{
    sessionThread.check("ClientDamage");
    // The client asked only for the request area; what changed elsewhere is still owed to it
    // and goes out once a request covers it.
    outside.clear();
    if (!wholeFrameSent) {
        for (const Rect& rect : owed.rects)
            Region::appendOutside(rect.intersected(frame), area, outside);
    }
    // outside is complete before this clear. carried is read after it, so it must not refer to the
    // rectangles of owed itself.
    owed.clear();
    const std::vector<Rect>* const leftOver[] = {&carried, &outside};
    for (const std::vector<Rect>* left : leftOver) {
        for (const Rect& rect : *left) {
            if (!rect.isEmpty())
                owed.add(rect);
        }
    }
}

int64_t ClientDamage::settleAge(int64_t nowNs)
{
    sessionThread.check("ClientDamage");
    if (oldestNs == 0)
        return 0;
    // Nanoseconds to microseconds: times 5,000,000 ns apart give 5000.
    const int64_t ageUs = (nowNs - oldestNs) / 1000;
    if (owed.isEmpty())
        oldestNs = 0;
    return ageUs;
}

void ClientDamage::startFullRefresh()
{
    sessionThread.check("ClientDamage");
    refreshOwed = false;
    // The damage is left alone here; resetDamage is what replaces it.
    held = {};
}

} // namespace Vonari
