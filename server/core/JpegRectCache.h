#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "base/ThreadCheck.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace Vonari {

// What a look-up of one tile's content answers: its id, and whether the client holds it.
struct JpegRectLookup
{
    uint64_t id = 0; // 0 only for an empty rectangle
    bool hit = false;
};

// One remembered content. The cache keeps source pixels rather than JPEG data: a hit must
// mean the very same bytes, whatever the keys do.
struct JpegRectEntry
{
    uint64_t id = 0;
    uint64_t key = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t quality = 0;
    std::vector<uint8_t> pixels; // the tile's rows as they lie in the image, top to bottom
};

// Numbers the content of JPEG tiles so that a client can redraw a tile it already holds from
// its own store. It remembers the most recently used contents; a client that applies the same
// least-recently-used rule to the ids it is sent holds the same ones. Session thread only.
class JpegRectCache
{
public:
    static constexpr size_t kCapacity = 128;

    JpegRectCache();
    JpegRectCache(const JpegRectCache&) = delete;
    JpegRectCache& operator=(const JpegRectCache&) = delete;

    // The 64-bit key of rect's pixels in image at that JPEG quality. Rows are hashed in 32-byte
    // blocks over four independent lanes so that the multiplications of a block overlap.
    // rect must be non-empty and inside image.
    static uint64_t contentKey(const Image& image, const Rect& rect, int32_t quality);

    // Finds rect's content at that quality (a hit, with its id) or files it under a new id,
    // dropping the least recently used content when full. Once full it allocates nothing
    // while tiles stay within the sizes already held.
    JpegRectLookup lookup(const Image& image, const Rect& rect, int32_t quality);

private:
    using EntryList = std::list<JpegRectEntry>; // most recently used first
    using KeyMap = std::unordered_map<uint64_t, std::vector<EntryList::iterator>>;

    // Unlists the entry from byKey; its node stays in entries for reuse.
    void evict(EntryList::iterator entry);
    void listUnderKey(EntryList::iterator entry);

    EntryList entries;
    KeyMap byKey; // each entry listed once, under its key, in the order filed
    uint64_t nextId = 1; // ids are never reused within a session
    // Map nodes of keys that lost their last entry, kept so that a new key needs no allocation.
    std::vector<KeyMap::node_type> spareKeys;
    ThreadCheck sessionThread;
};

} // namespace Vonari
