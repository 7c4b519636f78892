#pragma once

#include "base/Rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// The damage list. Adding appends; once the list reaches compactAt rectangles it coalesces
// near rectangles so that it stays short however much damage pours in.
class Region
{
public:
    static constexpr size_t kCompactionThreshold = 200;
    static constexpr int32_t kDefaultMergeSlackPercent = 35;
    static constexpr int32_t kMergeReach = 4;           // pixels between mergeable rectangles
    static constexpr size_t kCapLimit = 100;
    static constexpr size_t kRetainedCapacity = 300;    // rectangles kept allocated by clear

    std::vector<Rect> rects;
    int32_t mergeSlackPercent = kDefaultMergeSlackPercent;
    size_t compactAt = kCompactionThreshold;
    std::vector<uint8_t> keep;                          // coalesce scratch, one flag per rect

    void add(const Rect& rect);

    // The compaction check of add, for callers that append a batch of rectangles first.
    void compactIfDue();

    // Sorts (by top when vertical, else by left) and merges rectangles within kMergeReach
    // pixels whose union wastes less than mergeSlackPercent of their summed area.
    void coalesce(bool vertical);

    // Drops the rectangles whose keep flag is 0, keeping the order of the others.
    void compact();

    // Bounds the list to at most kCapLimit rectangles without losing covered pixels.
    void cap();

    void clear();

    // The parts of this region's rectangles that no rectangle of the other covers.
    Region subtract(const Region& other) const;

    // Appends the pieces of rect outside hole: the strips above and below their overlap
    // across rect's width, then left and right of it between the overlap's rows. rect itself
    // when the two do not meet; nothing for an empty rect.
    static void appendOutside(const Rect& rect, const Rect& hole, std::vector<Rect>& out);

    // Rebuilds the list so that no two rectangles overlap, covering the same pixels: each
    // rectangle, in order, minus the earlier ones. One that meets none is kept whole, in its
    // place; one that does is replaced by its pieces outside them. Empty rectangles go.
    static void makeDisjoint(std::vector<Rect>& list, std::vector<Rect>& scratch);

    // With more than count rectangles, keeps the count largest, largest first, and appends the
    // others to carried.
    static void keepLargest(std::vector<Rect>& list, size_t count, std::vector<Rect>& carried);

    bool isEmpty() const { return rects.empty(); }
};

} // namespace Vonari
