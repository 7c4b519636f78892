/*
 * Recognises tile pixels seen before by hashing their rows to a key and then comparing the bytes,
 * so a key collision costs time but cannot give a false hit. A list ordered by last use owns the
 * entries, and a map from key to list iterators finds them. A lookup moves its match to the front
 * or files a new entry there; once the list is full, the tail node is unlisted and refilled.
 * Moving nodes by splice keeps the map's iterators valid throughout.
 */
#include "core/JpegRectCache.h"

#include <cassert>
#include <cstring>
#include <iterator>
#include <vector>

namespace Vonari {

namespace {

constexpr uint64_t kKeySeed = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr size_t kKeyBlockBytes = 32;
constexpr size_t kKeyLanes = 4;

// A rectangle's rows where they lie in the image.
struct RectRows
{
    RectRows(const Image& image, const Rect& rect)
        : stride(image.stride())
        , rowBytes(size_t(rect.width()) * size_t(image.bytesPerPixel()))
        , count(size_t(rect.height()))
        , first(image.data() + size_t(rect.top) * stride
                + size_t(rect.left) * size_t(image.bytesPerPixel()))
    {
        assert(!rect.isEmpty() && image.hasPixels());
        assert((Rect{0, 0, image.height, image.width}.contains(rect)));
    }

    const uint8_t* row(size_t y) const { return first + y * stride; }

    size_t stride;
    size_t rowBytes;
    size_t count;
    const uint8_t* first;
};

// Least significant byte first, whatever the host.
uint64_t littleEndianWord(const uint8_t* bytes)
{
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i)
        word |= uint64_t(bytes[i]) << (8 * i);
    return word;
}

uint64_t keyOfRows(const RectRows& rows, int32_t width, int32_t height, int32_t quality)
{
    // Signed values widened, so that the lanes and the fold see the same 64-bit numbers.
    const uint64_t w = uint64_t(int64_t(width));
    const uint64_t h = uint64_t(int64_t(height));
    const uint64_t q = uint64_t(int64_t(quality));
    uint64_t lanes[kKeyLanes] = {kKeySeed, w ^ kKeySeed, h ^ kKeySeed, q ^ kKeySeed};
    for (size_t y = 0; y < rows.count; ++y) {
        const uint8_t* row = rows.row(y);
        size_t offset = 0;
        for (; offset + kKeyBlockBytes <= rows.rowBytes; offset += kKeyBlockBytes) {
            for (size_t k = 0; k < kKeyLanes; ++k)
                lanes[k] = (lanes[k] ^ littleEndianWord(row + offset + 8 * k)) * kFnvPrime;
        }
        // The tail goes in byte by byte. A row of 100 bytes fills three blocks, and bytes 96 to 99
        // go to lanes 0 to 3.
        for (; offset < rows.rowBytes; ++offset)
            lanes[offset % kKeyLanes] = (lanes[offset % kKeyLanes] ^ row[offset]) * kFnvPrime;
    }
    // Each lane gets a different power of the prime, so that exchanging two lanes' values changes
    // the key; a plain XOR would not notice.
    uint64_t key = lanes[0] ^ (lanes[1] * kFnvPrime) ^ (lanes[2] * kFnvPrime * kFnvPrime)
        ^ (lanes[3] * kFnvPrime * kFnvPrime * kFnvPrime);
    for (const uint64_t value : {w, h, q})
        key = (key ^ value) * kFnvPrime;
    return key;
}

// Whether the entry holds exactly these rows. The byte count is checked as well as the size:
// after a change of pixel format, the same width can mean another number of bytes.
bool holds(const JpegRectEntry& entry, const RectRows& rows)
{
    if (entry.pixels.size() != rows.count * rows.rowBytes)
        return false;
    for (size_t y = 0; y < rows.count; ++y) {
        if (std::memcmp(rows.row(y), entry.pixels.data() + y * rows.rowBytes, rows.rowBytes) != 0)
            return false;
    }
    return true;
}

// Reuses the vector's storage, so that a reused entry of the same size allocates nothing.
void copyRows(const RectRows& rows, std::vector<uint8_t>& pixels)
{
    pixels.resize(rows.count * rows.rowBytes);
    for (size_t y = 0; y < rows.count; ++y)
        std::memcpy(pixels.data() + y * rows.rowBytes, rows.row(y), rows.rowBytes);
}

} // namespace

JpegRectCache::JpegRectCache()
{
    // Room for every key the cache can hold, so that a full cache never rehashes.
    byKey.reserve(kCapacity);
    // Nodes are made only when none is spare, so listed and spare ones together stay within
    // kCapacity and this vector never regrows.
    spareKeys.reserve(kCapacity);
}

uint64_t JpegRectCache::contentKey(const Image& image, const Rect& rect, int32_t quality)
{
    return keyOfRows(RectRows(image, rect), rect.width(), rect.height(), quality);
}

JpegRectLookup JpegRectCache::lookup(const Image& image, const Rect& rect, int32_t quality)
{
    sessionThread.check("JpegRectCache");
    // Must precede RectRows, which asserts a non-empty rectangle; no id is used up.
    if (rect.width() <= 0 || rect.height() <= 0)
        return {};
    const RectRows rows(image, rect);
    const uint64_t key = keyOfRows(rows, rect.width(), rect.height(), quality);

    if (const auto listed = byKey.find(key); listed != byKey.end()) {
        // Different contents may share a key, so each candidate is compared in full.
        for (const EntryList::iterator entry : listed->second) {
            if (entry->width == rect.width() && entry->height == rect.height()
                && entry->quality == quality && holds(*entry, rows)) {
                entries.splice(entries.begin(), entries, entry);
                return {entry->id, true};
            }
        }
    }

    if (entries.size() < kCapacity) {
        entries.emplace_front();
    } else {
        const EntryList::iterator oldest = std::prev(entries.end());
        // Has to run while the entry still carries its old key, which is how its listing is found.
        evict(oldest);
        entries.splice(entries.begin(), entries, oldest);
    }
    JpegRectEntry& entry = entries.front();
    // A refilled node gets a fresh id too: if 128 contents are held and none was looked up again,
    // the 129th takes id 129 in the node that held id 1.
    entry.id = nextId++;
    entry.key = key;
    entry.width = rect.width();
    entry.height = rect.height();
    entry.quality = quality;
    copyRows(rows, entry.pixels);
    listUnderKey(entries.begin());
    return {entry.id, false};
}

void JpegRectCache::evict(EntryList::iterator entry)
{
    const KeyMap::iterator listed = byKey.find(entry->key);
    assert(listed != byKey.end());
    std::erase(listed->second, entry);
    // A key without entries leaves the map, and its node is kept along with the emptied vector's
    // storage.
    if (listed->second.empty())
        spareKeys.push_back(byKey.extract(listed));
}

void JpegRectCache::listUnderKey(EntryList::iterator entry)
{
    KeyMap::iterator listed = byKey.find(entry->key);
    if (listed == byKey.end()) {
        if (spareKeys.empty()) {
            listed = byKey.try_emplace(entry->key).first;
        } else {
            KeyMap::node_type node = std::move(spareKeys.back());
            spareKeys.pop_back();
            // An extracted node's key may be changed, which is not possible while it sits in the
            // map. The find above showed the key absent, so the insert succeeds.
            node.key() = entry->key;
            listed = byKey.insert(std::move(node)).position;
        }
    }
    listed->second.push_back(entry);
}

} // namespace Vonari
