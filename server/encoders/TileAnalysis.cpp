#include "encoders/TileAnalysis.h"

#include "encoders/ChannelFields.h"
#include "encoders/PixelAccess.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>

namespace Vonari {

namespace {

// Below this many pixels a tile is mostly text and edges, where JPEG's losses show most.
constexpr int64_t kSmallTileArea = 4096;
// Above this many pixels only the middle of a tile is sampled: an eighth of each side in.
constexpr int64_t kTrimmedTileArea = 10000;
constexpr int32_t kMaxColours = 256;
// Up to this many pixels an area has too few blocks for them to say anything.
constexpr int64_t kBlockJudgedArea = 1000;
constexpr int32_t kBlockSize = 8;
// A block is solid once this many of its samples ran alike.
constexpr int32_t kSolidRun = 3;
// Channels on a 0..255 scale no further apart than this make a grey sample.
constexpr uint32_t kGreySpread = 8;

// Tiles above this many pixels are held to stricter rules.
constexpr int64_t kBigTileArea = 50000;

constexpr int64_t kAnyArea = std::numeric_limits<int64_t>::max();
constexpr float kNoLimit = std::numeric_limits<float>::infinity();

constexpr TileDecision kFullQuality{100, false, false, 0};
constexpr TileDecision kGreyInput{95, false, false, 0};

// One pixel in pitch x pitch is read, the pitch growing with the area; the middle of a tile is
// read more sparsely than an area of the same size taken whole.
struct SamplePitch
{
    int64_t areaAtMost;
    int32_t pitch;
};
constexpr SamplePitch kWholeAreaPitches[] = {{5000, 1}, {20000, 2}, {kAnyArea, 4}};
constexpr SamplePitch kTileMiddlePitches[] = {{100000, 4}, {500000, 8}, {kAnyArea, 16}};

// A tile with no solid block is at least this complex. Counts are the census's: 257 stands for
// more than 256 colours.
struct ComplexityFloor
{
    int32_t coloursAbove;
    int64_t areaAbove;
    float floor;
};
constexpr ComplexityFloor kComplexityFloors[] = {
    {kMaxColours, 0, 0.3f},
    {100, kBigTileArea, 0.2f},
};

// Solid blocks make a tile compress well. share: solid blocks over the tile's whole 8 x 8 blocks;
// aboveTileThreshold: the share must also exceed the tile's threshold (solidShareThreshold).
// A count below 256 also means the census saw every colour.
struct SolidBlockFactor
{
    float shareAbove;
    bool aboveTileThreshold;
    int32_t coloursBelow;
    int64_t areaAtMost;
    float factor;
};
constexpr SolidBlockFactor kSolidBlockFactors[] = {
    {0.1f, false, 50, kAnyArea, 0.2f},
    {0.4f, true, 250, kAnyArea, 0.3f},
    {0.3f, true, 250, kAnyArea, 0.4f},
    {0.0f, true, 250, kAnyArea, 0.5f},
    {0.3f, false, 150, kBigTileArea, 0.3f},
    {0.15f, false, 200, kAnyArea, 0.6f},
    {0.05f, false, 100, kAnyArea, 0.5f},
};

// Big tiles need a larger share of solid blocks to count as mostly flat.
float solidShareThreshold(int64_t tileArea)
{
    return tileArea > kBigTileArea ? 0.3f : 0.2f;
}

// Tiles below kBigTileArea whose longer side is short are kept near full quality.
struct SmallTileCap
{
    int32_t longSideBelow;
    float cap;
};
constexpr SmallTileCap kSmallTileCaps[] = {{64, 0.15f}, {128, 0.25f}};

// A long thin tile with few colours is still mostly edges.
constexpr int32_t kThinTileColoursBelow = 50;
constexpr float kThinTileAspect = 2;
constexpr float kThinTileComplexityBelow = 0.1f;
constexpr float kThinTileFloor = 0.15f;

// The first rule that admits the tile decides; the last admits every tile.
struct QualityRule
{
    float complexityAbove;
    bool withoutSolidBlocks;
    float greyShareBelow;
    int32_t quality;
    bool subsample;
};
constexpr QualityRule kQualityRules[] = {
    {0.25f, true, 0.3f, 75, true},
    {0.25f, true, kNoLimit, 80, true},
    {0.15f, false, kNoLimit, 85, false},
    {-kNoLimit, false, kNoLimit, 95, false},
};

// What a census found.
struct Census
{
    int32_t colours = 0;
    int32_t greySamples = 0;
    int32_t solidBlocks = 0;
};

template <size_t N>
int32_t pitchFor(const SamplePitch (&rows)[N], int64_t area)
{
    return std::find_if(std::begin(rows), std::end(rows),
                        [area](const SamplePitch& row) { return area <= row.areaAtMost; })
        ->pitch;
}

// Whether a sample's three channels, each on a 0..255 scale, lie close enough to look grey.
// A channel of maximum M with field value f is on the scale as (f x 255 + M / 2) / M, one of
// maximum 0 as 0. The division is a multiplication by 2^40 / M rounded up, which is exact for
// every maximum up to 65,535: the rounding adds less than 256 M^2 / 2^40 <= 1 / M.
class GreyTest
{
public:
    explicit GreyTest(const std::array<ChannelField, 3>& fields)
    {
        for (size_t i = 0; i < scales.size(); ++i) {
            const uint64_t max = fields[i].max;
            scales[i] = {fields[i], max / 2, max == 0 ? 0 : ((uint64_t(1) << 40) + max - 1) / max};
        }
    }

    bool operator()(uint32_t value) const
    {
        const uint32_t red = level(value, scales[0]);
        const uint32_t green = level(value, scales[1]);
        const uint32_t blue = level(value, scales[2]);
        return std::max({red, green, blue}) - std::min({red, green, blue}) <= kGreySpread;
    }

private:
    struct Scale
    {
        ChannelField field;
        uint64_t half;
        uint64_t reciprocal;
    };

    static uint32_t level(uint32_t value, const Scale& scale)
    {
        const uint64_t scaled = uint64_t(readField(value, scale.field)) * 255 + scale.half;
        return uint32_t((scaled * scale.reciprocal) >> 40);
    }

    std::array<Scale, 3> scales;
};

template <typename Value>
CensusScratch::PerValueSize<Value>& scratchFor(CensusScratch& scratch)
{
    if constexpr (sizeof(Value) == 2)
        return scratch.narrow;
    else
        return scratch.wide;
}

template <typename Value>
void clearStamps(CensusScratch::PerValueSize<Value>& own)
{
    for (auto& slot : own.colours)
        slot.stamp = 0;
    for (auto& block : own.blocks)
        block.stamp = 0;
}

// A new generation for the next census, and blocks enough for it. Once in 2^32 censuses the
// counter comes round to stamps still lying about, so they are cleared then.
template <typename Value>
uint32_t beginCensus(CensusScratch& scratch, size_t blockCount)
{
    auto& own = scratchFor<Value>(scratch);
    if (own.blocks.size() < blockCount)
        own.blocks.resize(blockCount);
    if (++scratch.generation == 0) {
        clearStamps(scratch.narrow);
        clearStamps(scratch.wide);
        scratch.generation = 1;
    }
    return scratch.generation;
}

// True when value was new to this census's set.
template <typename Value>
bool addColour(CensusScratch::PerValueSize<Value>& own, Value value, uint32_t generation)
{
    constexpr uint32_t kBits = CensusScratch::PerValueSize<Value>::kSlotBits;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    uint32_t slot = (uint32_t(value) * 0x9E3779B1u) >> (32 - kBits);
    while (own.colours[slot].stamp == generation) {
        if (own.colours[slot].value == value)
            return false;
        slot = (slot + 1) & kMask;
    }
    own.colours[slot] = {generation, value};
    return true;
}

// Each sample moves its block's run once: a block new to this census, or one whose run a
// differing sample broke, starts over with this sample; otherwise the run grows while samples
// match the block's first one and breaks on one that does not.
template <typename Block, typename Value>
void trackBlock(Block& block, Value value, uint32_t generation)
{
    // Without branches: on noise the outcome is a coin toss.
    const bool restart = block.stamp != generation || block.run == 0;
    const int32_t grown = value == block.first ? block.run + 1 : 0;
    block.run = restart ? 1 : grown;
    block.first = restart ? value : block.first;
    block.stamp = generation;
}

template <typename Layout, typename Value>
Census census(const Rect& area, const Image& image, bool large)
{
    const int32_t width = area.width();
    const int32_t height = area.height();
    const int32_t pitch = pitchFor(large ? kTileMiddlePitches : kWholeAreaPitches, area.area());
    const bool judgeBlocks = area.area() > kBlockJudgedArea;
    const int32_t blocksPerRow = (width + kBlockSize - 1) / kBlockSize;
    const size_t blockCount =
        judgeBlocks ? size_t(blocksPerRow) * size_t((height + kBlockSize - 1) / kBlockSize) : 0;

    const std::array<ChannelField, 3> fields = channelFields(image.format);
    Value colourBits = 0;
    for (const ChannelField& field : fields)
        colourBits |= Value(placeField(field.max, field.shift));
    const GreyTest looksGrey(fields);

    CensusScratch& scratch = censusScratch();
    auto& own = scratchFor<Value>(scratch);
    const uint32_t generation = beginCensus<Value>(scratch, blockCount);

    Census found;
    // Runs of equal samples are common, and need neither the grey test nor the set again.
    uint64_t previous = std::numeric_limits<uint64_t>::max();
    bool previousGrey = false;
    const size_t stride = image.stride();
    const uint8_t* origin =
        image.data() + stride * size_t(area.top) + size_t(area.left) * Layout::kBytes;
    for (int32_t dy = 0; dy < height; dy += pitch) {
        const uint8_t* row = origin + stride * size_t(dy);
        auto* blockRow =
            judgeBlocks ? own.blocks.data() + size_t(dy / kBlockSize) * size_t(blocksPerRow)
                        : nullptr;
        for (int32_t dx = 0; dx < width; dx += pitch) {
            const Value value = Value(Layout::read(row + size_t(dx) * Layout::kBytes) & colourBits);
            if (blockRow != nullptr)
                trackBlock(blockRow[size_t(dx) / kBlockSize], value, generation);
            if (uint64_t(value) != previous) {
                previous = value;
                previousGrey = looksGrey(value);
                if (!previousGrey && addColour(own, value, generation)
                    && ++found.colours > kMaxColours)
                    return found; // no block counted
            }
            if (previousGrey)
                ++found.greySamples;
        }
    }
    if (judgeBlocks) {
        found.solidBlocks = int32_t(std::count_if(
            own.blocks.begin(), own.blocks.begin() + std::ptrdiff_t(blockCount),
            [generation](const auto& block) {
                return block.stamp == generation && block.run >= kSolidRun;
            }));
    }
    return found;
}

bool isGreyInput(const PixelFormat& format, GreyShortcut greyShortcut)
{
    switch (greyShortcut) {
    case GreyShortcut::None:
        return false;
    case GreyShortcut::RedOnlyFormats:
        return format.greenMax == 0 && format.blueMax == 0;
    case GreyShortcut::AllImages:
        return true;
    }
    return false;
}

Rect middleOf(const Rect& tile)
{
    const int32_t across = tile.width() / 8;
    const int32_t down = tile.height() / 8;
    return {tile.top + down, tile.left + across, tile.bottom - down, tile.right - across};
}

float solidBlockFactor(const Rect& tile, const Census& found)
{
    const int64_t wholeBlocks =
        int64_t(tile.height() / kBlockSize) * int64_t(tile.width() / kBlockSize);
    if (wholeBlocks == 0 || found.solidBlocks == 0)
        return 1;
    const float share = float(found.solidBlocks) / float(wholeBlocks);
    const float threshold = solidShareThreshold(tile.area());
    const auto* rule = std::find_if(
        std::begin(kSolidBlockFactors), std::end(kSolidBlockFactors),
        [&](const SolidBlockFactor& r) {
            return share > r.shareAbove && (!r.aboveTileThreshold || share > threshold)
                && found.colours < r.coloursBelow && tile.area() <= r.areaAtMost;
        });
    return rule != std::end(kSolidBlockFactors) ? rule->factor : 1;
}

// In float throughout and against float constants, so that a complexity held at 0.15 is not
// above 0.15.
float complexityOf(const Rect& tile, bool large, const Census& found, float sampledArea,
                   float greyShare)
{
    const int64_t area = tile.area();
    float u = float(std::min(found.colours, kMaxColours)) / sampledArea;

    if (found.solidBlocks == 0) {
        const auto* floor = std::find_if(
            std::begin(kComplexityFloors), std::end(kComplexityFloors),
            [&](const ComplexityFloor& f) {
                return found.colours > f.coloursAbove && area > f.areaAbove;
            });
        if (floor != std::end(kComplexityFloors))
            u = std::max(u, floor->floor);
    }
    // Grey areas compress well.
    if (greyShare > 0.4f)
        u *= 1 - 0.3f * greyShare;
    // So do tiles of few colours above 20,000 pixels.
    if (found.colours < 100 && area > 20000)
        u *= 0.6f;
    u *= solidBlockFactor(tile, found);

    const int32_t longSide = std::max(tile.width(), tile.height());
    const int32_t shortSide = std::min(tile.width(), tile.height());
    if (large && u < kThinTileComplexityBelow && found.colours < kThinTileColoursBelow
        && float(longSide) / float(shortSide) > kThinTileAspect)
        u = std::max(u, kThinTileFloor);

    if (area < kBigTileArea) {
        const auto* cap =
            std::find_if(std::begin(kSmallTileCaps), std::end(kSmallTileCaps),
                         [longSide](const SmallTileCap& c) { return longSide < c.longSideBelow; });
        if (cap != std::end(kSmallTileCaps))
            u = std::min(u, cap->cap);
    }
    return u;
}

} // namespace

CensusScratch& censusScratch()
{
    thread_local CensusScratch scratch;
    return scratch;
}

int32_t countColours(const Rect& area, const Image* image, bool large, int32_t& greySamples,
                     int32_t& solidBlocks)
{
    assert((Rect{0, 0, image->height, image->width}.contains(area)));
    Census found;
    withPixelLayout(image->format, [&](auto layout) {
        using Layout = decltype(layout);
        if constexpr (Layout::kBytes == 2)
            found = census<Layout, uint16_t>(area, *image, large);
        else if constexpr (Layout::kBytes == 4)
            found = census<Layout, uint32_t>(area, *image, large);
    });
    greySamples = found.greySamples;
    solidBlocks = found.solidBlocks;
    return found.colours;
}

TileDecision analyseTile(const Rect& tile, const Image* image, GreyShortcut greyShortcut)
{
    if (tile.area() < kSmallTileArea)
        return kFullQuality;
    if (isGreyInput(image->format, greyShortcut))
        return kGreyInput;
    if (image->format.bpp != 16 && image->format.bpp != 32)
        return kFullQuality;

    const bool large = tile.area() > kTrimmedTileArea;
    const Rect sampled = large ? middleOf(tile) : tile;
    Census found;
    found.colours = countColours(sampled, image, large, found.greySamples, found.solidBlocks);

    const float sampledArea = float(sampled.area());
    const float greyShare = float(found.greySamples) / sampledArea;
    const float u = complexityOf(tile, large, found, sampledArea, greyShare);
    const QualityRule& rule = *std::find_if(
        std::begin(kQualityRules), std::end(kQualityRules), [&](const QualityRule& r) {
            return u > r.complexityAbove && (!r.withoutSolidBlocks || found.solidBlocks == 0)
                && greyShare < r.greyShareBelow;
        });
    return {rule.quality, rule.subsample, false, u};
}

} // namespace Vonari
