#include "core/RfbProtocol.h"

#include "base/FlightRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Vonari {

namespace {

// VO_DAMAGE_LOG set to anything, read once per process.
bool damageLogEnabled()
{
    static const bool enabled = std::getenv("VO_DAMAGE_LOG") != nullptr;
    return enabled;
}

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
    const long long grown = in.pixels == 0 ? 0 : (out.pixels - in.pixels) * 100 / in.pixels;
    std::fprintf(stderr, "[merge] in rects=%zu px=%lld -> out rects=%zu px=%lld (+%lld%%)\n",
                 in.rects, static_cast<long long>(in.pixels), out.rects,
                 static_cast<long long>(out.pixels), grown);
}

bool allInside(const MoveList& moves, const Rect& area)
{
    return std::all_of(moves.moves.begin(), moves.moves.begin() + moves.count,
                       [&](const Move& move) { return area.contains(move.destination()); });
}

} // namespace

bool RfbProtocol::fetchFrame()
{
    if (!pump)
        return false;
    // A session without a picture takes the newest frame whatever its serial: a still screen
    // publishes nothing newer, and the client must not stay blank.
    if (!frameRef)
        subscription.lastSerial = 0;
    pump->collect(handOff, subscription.lastSerial);
    if (!handOff.frame)
        return false;

    if (frameRef)
        frameRef->release();
    frameRef = handOff.takeFrame();
    Image& frame = frameRef->image;
    frameView.wrap(frame.data(), frame.width, frame.height, frame.format);

    if (!copyRectOk) {
        handOff.moves.addToRegion(damage);
        handOff.moves = {};
    }
    if (!moves.absorb(handOff.moves, damage)) {
        moves.addToRegion(damage);
        moves = {};
        handOff.moves.addToRegion(damage);
    }
    damage.rects.insert(damage.rects.end(), handOff.dirty.rects.begin(),
                        handOff.dirty.rects.end());
    damage.compactIfDue();

    if (firstDamageTime == 0 && (!damage.isEmpty() || moves.count > 0))
        firstDamageTime = handOff.publishedNs;
    if (handOff.fullRefresh) {
        fullRefresh = true;
        moves.addToRegion(damage);
        moves = {};
        FlightRecorder::mark(FlightKind::Refresh, 0);
    }
    return true;
}

void RfbProtocol::mergeDamage(std::vector<Rect>& update, bool incrementalUpdate)
{
    if (!incrementalUpdate) {
        // The whole area goes out, so copies would only repeat it.
        moves = {};
        update.push_back(requestArea);
        return;
    }
    if (!allInside(moves, requestArea)) {
        moves.addToRegion(damage);
        moves = {};
    }

    // The damage itself stays as it is: the update settles what it no longer owes.
    Region& merged = mergeRegion;
    merged = damage;
    size_t kept = 0;
    for (const Rect& rect : merged.rects) {
        const Rect inside = rect.intersected(requestArea);
        if (!inside.isEmpty())
            merged.rects[kept++] = inside;
    }
    merged.rects.resize(kept);
    if (merged.rects.empty())
        return;

    const bool logging = damageLogEnabled();
    const Tally before = logging ? tally(merged.rects) : Tally{};
    merged.mergeSlackPercent = mergeSlack;
    merged.cap();
    if (logging)
        logMerge(before, tally(merged.rects));
    update.insert(update.end(), merged.rects.begin(), merged.rects.end());
}

} // namespace Vonari
