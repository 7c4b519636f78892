#pragma once

#include "base/MoveList.h"
#include "base/Rect.h"
#include "base/Region.h"
#include "base/ThreadCheck.h"

#include <cstdint>
#include <vector>

namespace Vonari {

struct FrameHandOff;

// What one client is owed: the screen's damage and copies since its last update, whether the
// whole picture must go out again, and the update it asked for. Session thread only.
class ClientDamage
{
public:
    // logMerges: one line on standard error for each merge, its rectangles and pixels before
    // and after.
    explicit ClientDamage(bool logMerges = false) : mergeLog(logMerges) {}

    // A FramebufferUpdateRequest for area.
    void takeRequest(bool incrementalRequest, const Rect& area);
    // Opens an update without a request from the client: push mode, a resolution change.
    void openRequest() { requested = true; }
    void clearRequest() { requested = false; }
    bool updateRequested() const { return requested; }
    bool incremental() const { return incrementalOnly; }
    const Rect& requestArea() const { return area; }
    // Some of the damage or copies owed lies within the request area.
    bool owesWithinRequest() const;

    // Takes a fetched frame's damage and moves; without copyRectOk the moves become damage.
    void addFrame(FrameHandOff& handOff, bool copyRectOk);
    // Appends the rectangles of one update: the request area, or the damage inside it.
    void mergeDamage(std::vector<Rect>& update, bool incrementalUpdate);
    // Damage becomes what an update left: the carried rectangles, and, unless it sent the
    // whole frame, what lies within frame outside the request area.
    void resetDamage(const Rect& frame, const std::vector<Rect>& carried, bool wholeFrameSent);
    // Microseconds from the oldest damage an update settled to nowNs, on the pump's clock, 0
    // when there was none; that age is forgotten once nothing is owed.
    int64_t settleAge(int64_t nowNs);

    bool fullRefresh() const { return refreshOwed; }
    void requestFullRefresh() { refreshOwed = true; }
    // The whole picture goes out now, so the held copies would only repeat it.
    void startFullRefresh();

    const Region& damage() const { return owed; }
    const MoveList& moves() const { return held; }
    void dropMoves() { held = {}; }
    int64_t firstDamageTime() const { return oldestNs; }

    // How far merging may grow the damage, in percent of its area.
    void setMergeSlack(int32_t percent)
    {
        sessionThread.check("ClientDamage");
        slack = percent;
    }
    int32_t mergeSlack() const { return slack; }

private:
    bool mergeLog;
    Region owed;
    MoveList held;
    int64_t oldestNs = 0; // the publication of the oldest damage not yet sent, on the pump's clock
    bool refreshOwed = false;
    bool requested = false;
    bool incrementalOnly = false;
    Rect area;
    int32_t slack = Region::kDefaultMergeSlackPercent;
    Region merged;             // mergeDamage's working copy of the damage
    std::vector<Rect> outside; // resetDamage's damage outside the request area
    ThreadCheck sessionThread;
};

} // namespace Vonari
