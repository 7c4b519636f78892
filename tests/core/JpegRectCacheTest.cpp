#include "support/AllocationCount.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "core/JpegRectCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kQuality = 80;

Image noiseImage(int32_t width, int32_t height, const PixelFormat& format, uint32_t seed)
{
    Image image;
    image.allocate(width, height, format);
    fillNoise(image.data(), image.byteCount(), seed);
    return image;
}

Rect wholeOf(const Image& image)
{
    return {0, 0, image.height, image.width};
}

JpegRectLookup lookUpWhole(JpegRectCache& cache, const Image& image)
{
    return cache.lookup(image, wholeOf(image), kQuality);
}

void expectAnswer(const JpegRectLookup& answer, uint64_t id, bool hit)
{
    EXPECT_EQ(answer.id, id);
    EXPECT_EQ(answer.hit, hit);
}

// Distinct contents of one size, numbered from 1: tiles of a noise picture.
struct TileContents
{
    static constexpr int32_t kSide = 8;
    static constexpr int32_t kColumns = 64;
    static constexpr int kCount = kColumns * 8;

    Rect tile(int number) const
    {
        const int32_t top = ((number - 1) / kColumns) * kSide;
        const int32_t left = ((number - 1) % kColumns) * kSide;
        return {top, left, top + kSide, left + kSide};
    }

    JpegRectLookup lookUp(JpegRectCache& cache, int number, int32_t quality = kQuality) const
    {
        return cache.lookup(picture, tile(number), quality);
    }

    // Files contents 1 to count, which get ids 1 to count.
    void fill(JpegRectCache& cache, int count) const
    {
        for (int number = 1; number <= count; ++number)
            ASSERT_EQ(lookUp(cache, number).id, uint64_t(number));
    }

    Image picture = noiseImage(kColumns * kSide, (kCount / kColumns) * kSide, kFrameFormat, 7);
};

struct Step
{
    int content;
    int32_t quality;
    uint64_t id;
    bool hit;
};

struct Scenario
{
    const char* name;
    int filled; // contents 1 to filled are looked up first, once each
    std::vector<Step> steps;
};

TEST(JpegRectCache, NumbersContentsAndDropsTheLeastRecentlyUsed)
{
    const Scenario scenarios[] = {
        {"a new content, then the same again", 0, {{1, 80, 1, false}, {1, 80, 1, true}}},
        {"the same pixels at another quality",
         0,
         {{1, 80, 1, false}, {1, 90, 2, false}, {1, 80, 1, true}, {1, 90, 2, true}}},
        {"the 129th content drops id 1, whose content then drops id 2",
         128,
         {{129, 80, 129, false}, {1, 80, 130, false}, {3, 80, 3, true}, {2, 80, 131, false}}},
        {"a hit before the 129th content saves it from being dropped",
         128,
         {{1, 80, 1, true}, {129, 80, 129, false}, {2, 80, 130, false}, {1, 80, 1, true}}},
    };
    const TileContents contents;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        JpegRectCache cache;
        contents.fill(cache, scenario.filled);
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(step.content);
            expectAnswer(contents.lookUp(cache, step.content, step.quality), step.id, step.hit);
        }
    }
}

TEST(JpegRectCache, AnEmptyRectangleIsIdZeroAndChangesNothing)
{
    const Rect empties[] = {
        {0, 0, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 8}, {0, 8, 8, 0}, {8, 0, 0, 8},
    };
    const TileContents contents;
    for (const Rect& empty : empties) {
        SCOPED_TRACE(testing::Message() << empty.width() << "x" << empty.height());
        JpegRectCache cache;
        contents.fill(cache, 128);
        expectAnswer(cache.lookup(contents.picture, empty, kQuality), 0, false);
        // Neither an id was used up nor the order touched: the next content still drops id 1.
        expectAnswer(contents.lookUp(cache, 129), 129, false);
        expectAnswer(contents.lookUp(cache, 2), 2, true);
        expectAnswer(contents.lookUp(cache, 1), 130, false);
    }
}

// Image bytes are 7 x offset + 3 (mod 256), so that each key can be worked through by hand.
TEST(JpegRectCache, KeysMatchValuesWorkedOutByHand)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        int32_t imageWidth;
        int32_t imageHeight;
        Rect rect;
        int32_t quality;
        uint64_t key;
    };
    const Case cases[] = {
        {"one 32-bit pixel: a tail of four bytes", kFrameFormat, 1, 1, {0, 0, 1, 1}, 80,
         0x6ef63f07679e66c8ull},
        {"17 16-bit pixels: a block and a tail of two", kRgb565, 17, 1, {0, 0, 1, 17}, 100,
         0x7a197ee30f2709a7ull},
        {"9 by 2 32-bit pixels inside an 11 by 3 image", kFrameFormat, 11, 3, {1, 1, 3, 10}, 75,
         0x02bc33fed3469e04ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.allocate(c.imageWidth, c.imageHeight, c.format);
        for (size_t i = 0; i < image.byteCount(); ++i)
            image.data()[i] = uint8_t(i * 7 + 3);
        EXPECT_EQ(JpegRectCache::contentKey(image, c.rect, c.quality), c.key);
    }
}

constexpr NamedClientFormat kPixelSizes[] = {
    {"8-bit", kGrey8}, {"16-bit", kRgb565}, {"24-bit", kRgb24}, {"32-bit", kFrameFormat}};

// The same pixels are the same content wherever they lie, whatever surrounds them.
TEST(JpegRectCache, PixelsAreReadAtTheImageStride)
{
    for (const NamedClientFormat& size : kPixelSizes) {
        SCOPED_TRACE(size.name);
        Image wide = noiseImage(40, 12, size.format, 3);
        const Rect inside{3, 5, 9, 29};
        Image tight;
        tight.allocate(inside.width(), inside.height(), size.format);
        tight.copyRect(&wide, inside.left, inside.top, wholeOf(tight));

        EXPECT_EQ(JpegRectCache::contentKey(wide, inside, kQuality),
                  JpegRectCache::contentKey(tight, wholeOf(tight), kQuality));
        JpegRectCache cache;
        expectAnswer(lookUpWhole(cache, tight), 1, false);
        expectAnswer(cache.lookup(wide, inside, kQuality), 1, true);

        // Every byte around the rectangle changed: the row above and below, the pixels either side.
        const auto bytesPerPixel = size_t(wide.bytesPerPixel());
        for (int32_t y = inside.top - 1; y <= inside.bottom; ++y) {
            for (int32_t x = inside.left - 1; x <= inside.right; ++x) {
                const bool border = y < inside.top || y == inside.bottom || x < inside.left
                    || x == inside.right;
                uint8_t* pixel = wide.data() + size_t(y) * wide.stride() + size_t(x) * bytesPerPixel;
                for (size_t b = 0; border && b < bytesPerPixel; ++b)
                    pixel[b] ^= 0xFF;
            }
        }
        expectAnswer(cache.lookup(wide, inside, kQuality), 1, true);

        uint8_t* lastByte = wide.data() + size_t(inside.bottom - 1) * wide.stride()
            + size_t(inside.right) * bytesPerPixel - 1;
        *lastByte ^= 0x01;
        expectAnswer(cache.lookup(wide, inside, kQuality), 2, false);
    }
}

// Rows of every length modulo the 32-byte block: each byte counts towards the key, and each is
// copied and compared, so that the same pixels elsewhere are a hit.
TEST(JpegRectCache, EveryByteOfEveryRowLengthCounts)
{
    for (const NamedClientFormat& size : kPixelSizes) {
        SCOPED_TRACE(size.name);
        for (int32_t width = 1; width <= 64; ++width) {
            SCOPED_TRACE(width);
            Image image = noiseImage(70, 5, size.format, uint32_t(width));
            const Rect rect{1, 3, 3, 3 + width};
            const Rect elsewhere{3, 5, 5, 5 + width};
            image.copyRect(&image, rect.left, rect.top, elsewhere);

            JpegRectCache cache;
            expectAnswer(cache.lookup(image, rect, kQuality), 1, false);
            expectAnswer(cache.lookup(image, elsewhere, kQuality), 1, true);

            const uint64_t key = JpegRectCache::contentKey(image, rect, kQuality);
            const size_t rowBytes = size_t(width) * size_t(image.bytesPerPixel());
            const size_t leftBytes = size_t(rect.left) * size_t(image.bytesPerPixel());
            for (int32_t y = rect.top; y < rect.bottom; ++y) {
                uint8_t* row = image.data() + size_t(y) * image.stride() + leftBytes;
                for (size_t i = 0; i < rowBytes; ++i) {
                    row[i] ^= 0x01;
                    EXPECT_NE(JpegRectCache::contentKey(image, rect, kQuality), key)
                        << "row " << y << " byte " << i;
                    row[i] ^= 0x01;
                }
            }
        }
    }
}

// The key's lane arithmetic, to build contents whose keys collide: the words of a 32-byte
// block can bring the four lanes to any values at all.
constexpr uint64_t kKeySeed = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

constexpr uint64_t inverseOf(uint64_t odd)
{
    uint64_t inverse = odd; // right in the low 3 bits; each step doubles that
    for (int step = 0; step < 5; ++step)
        inverse *= 2 - odd * inverse;
    return inverse;
}
constexpr uint64_t kFnvPrimeInverse = inverseOf(kFnvPrime);
static_assert(kFnvPrime * kFnvPrimeInverse == 1);

using Lanes = std::array<uint64_t, 4>;

Lanes initialLanes(int32_t width, int32_t height, int32_t quality)
{
    return {kKeySeed, uint64_t(width) ^ kKeySeed, uint64_t(height) ^ kKeySeed,
            uint64_t(quality) ^ kKeySeed};
}

// The lanes after a whole image whose rows are shorter than a block, so hashed byte by byte.
Lanes lanesOfShortRows(const Image& image, int32_t quality)
{
    Lanes lanes = initialLanes(image.width, image.height, quality);
    for (size_t i = 0; i < image.byteCount(); ++i) {
        uint64_t& lane = lanes[(i % image.stride()) % 4];
        lane = (lane ^ image.data()[i]) * kFnvPrime;
    }
    return lanes;
}

constexpr int32_t kBlockTileWidth = 8; // 32-bit pixels: one block a row

// The words of a block are read least significant byte first, as this host stores them.
static_assert(std::endian::native == std::endian::little);

// An 8 by 2 32-bit tile with the given first row, whose second row brings the lanes to target.
Image collidingTile(const uint8_t* firstRow, const Lanes& target, int32_t quality)
{
    Image tile;
    tile.allocate(kBlockTileWidth, 2, kFrameFormat);
    std::memcpy(tile.data(), firstRow, tile.stride());
    const Lanes start = initialLanes(tile.width, tile.height, quality);
    for (size_t k = 0; k < 4; ++k) {
        uint64_t firstWord = 0;
        std::memcpy(&firstWord, firstRow + 8 * k, 8);
        const uint64_t afterFirstRow = (start[k] ^ firstWord) * kFnvPrime;
        const uint64_t secondWord = (target[k] * kFnvPrimeInverse) ^ afterFirstRow;
        std::memcpy(tile.data() + tile.stride() + 8 * k, &secondWord, 8);
    }
    return tile;
}

TEST(JpegRectCache, CollidingKeysWithDifferentPixelsAreDifferentContents)
{
    struct Pair
    {
        const char* name;
        Image first;
        Image second;
    };
    const Lanes target{1, 2, 3, 4};
    const Image firstRows = noiseImage(kBlockTileWidth, 2, kFrameFormat, 5);
    const Image narrow = noiseImage(kBlockTileWidth, 2, kRgb565, 9);
    const Pair pairs[] = {
        {"two 32-bit tiles", collidingTile(firstRows.data(), target, kQuality),
         collidingTile(firstRows.data() + firstRows.stride(), target, kQuality)},
        // The same size after a change of pixel size: the held bytes of the 32-bit tile begin
        // with every byte of the 16-bit one, and only their count tells them apart.
        {"a 32-bit tile, then a 16-bit one",
         collidingTile(narrow.data(), lanesOfShortRows(narrow, kQuality), kQuality), narrow},
    };
    const TileContents others;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        ASSERT_EQ(JpegRectCache::contentKey(pair.first, wholeOf(pair.first), kQuality),
                  JpegRectCache::contentKey(pair.second, wholeOf(pair.second), kQuality));

        JpegRectCache cache;
        expectAnswer(lookUpWhole(cache, pair.first), 1, false);
        expectAnswer(lookUpWhole(cache, pair.second), 2, false);
        expectAnswer(lookUpWhole(cache, pair.first), 1, true);
        expectAnswer(lookUpWhole(cache, pair.second), 2, true);

        // Dropping the first leaves the second found under the shared key.
        for (int number = 1; number < int(JpegRectCache::kCapacity); ++number)
            ASSERT_FALSE(others.lookUp(cache, number).hit);
        expectAnswer(lookUpWhole(cache, pair.second), 2, true);
        expectAnswer(lookUpWhole(cache, pair.first), 130, false);
    }
}

// What a client does with the ids it is sent: it keeps each new content under its id and
// forgets the least recently used beyond the cache's capacity.
class ClientStore
{
public:
    // The id under which the client holds a content, or 0.
    uint64_t idOf(size_t content) const
    {
        const auto found = std::find_if(held.begin(), held.end(),
                                        [content](const auto& item) { return item.second == content; });
        return found == held.end() ? 0 : found->first;
    }

    void receive(const JpegRectLookup& answer, size_t content)
    {
        if (answer.hit) {
            const auto found = std::find_if(held.begin(), held.end(),
                                            [&answer](const auto& item) { return item.first == answer.id; });
            ASSERT_NE(found, held.end()) << "a hit on id " << answer.id << " the client never kept";
            std::rotate(held.begin(), found, found + 1);
            return;
        }
        held.insert(held.begin(), {answer.id, content});
        if (held.size() > JpegRectCache::kCapacity)
            held.pop_back();
    }

private:
    std::vector<std::pair<uint64_t, size_t>> held; // id and content, most recently used first
};

TEST(JpegRectCache, AClientApplyingTheSameRuleAlwaysAgrees)
{
    // Twice as many contents as the cache holds, of several sizes and two qualities, so that
    // hits and misses both come often.
    struct Content
    {
        Rect rect;
        int32_t quality;
    };
    const Image picture = noiseImage(256, 128, kFrameFormat, 11);
    std::vector<Content> contents;
    for (int32_t top = 0; top < picture.height; top += 16) {
        for (int32_t left = 0; left < picture.width; left += 16) {
            const Rect rect{top, left, top + 16 - (left / 16) % 5, left + 16 - (top / 16) % 3};
            contents.push_back({rect, 80});
            contents.push_back({rect, 90});
        }
    }

    JpegRectCache cache;
    ClientStore client;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, contents.size() - 1);
    uint64_t lastId = 0;
    int hits = 0;
    for (int step = 0; step < 20000; ++step) {
        const size_t content = pick(random);
        const uint64_t heldAs = client.idOf(content);
        const JpegRectLookup answer =
            cache.lookup(picture, contents[content].rect, contents[content].quality);
        if (heldAs != 0) {
            ASSERT_TRUE(answer.hit) << "step " << step;
            ASSERT_EQ(answer.id, heldAs) << "step " << step;
            ++hits;
        } else {
            ASSERT_FALSE(answer.hit) << "step " << step;
            ASSERT_EQ(answer.id, ++lastId) << "step " << step;
        }
        client.receive(answer, content);
    }
    EXPECT_GT(hits, 5000);
    EXPECT_GT(lastId, 5000u);
}

TEST(JpegRectCache, AFullCacheAllocatesNothing)
{
    const TileContents contents;
    JpegRectCache cache;
    contents.fill(cache, 128);
    // Every new content drops the oldest; the one filed before it is then held again.
    int hits = 0;
    const auto churn = [&] {
        for (int number = 129; number <= TileContents::kCount; ++number) {
            hits += contents.lookUp(cache, number).hit;
            hits += contents.lookUp(cache, number - 1).hit;
        }
    };
    EXPECT_EQ(allocationsDuring(churn), 0);
    EXPECT_EQ(hits, TileContents::kCount - 128);
}

} // namespace
} // namespace Vonari
