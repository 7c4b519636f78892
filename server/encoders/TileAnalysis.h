#pragma once

#include "base/Image.h"
#include "base/Rect.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vonari {

// How one tile is to be coded as JPEG. The chroma sampling: neither flag 4:4:4, subsample alone
// 4:2:2, both 4:2:0.
struct TileDecision
{
    int32_t quality = 100; // 1 to 100
    bool subsample = false;
    bool vertical = false;
    float complexity = 0;

    friend bool operator==(const TileDecision&, const TileDecision&) = default;
};

// Which images analyseTile takes for grey input without looking at their pixels.
enum class GreyShortcut
{
    None,
    RedOnlyFormats, // formats without green and blue
    AllImages,      // grey mode over all three channels
};

// The JPEG quality and chroma sampling for one tile of image, judged from a sample of its pixels:
// how many colours it has, how much of it looks grey, how many of its 8 x 8 blocks look flat.
// Grey input by the shortcut is settled at once. Only reads the image; any thread may call it.
TileDecision analyseTile(const Rect& tile, const Image* image, GreyShortcut greyShortcut);

// The colour census of area, which lies inside image, for 16- and 32-bit pixels: the number of
// distinct colour values among the sampled pixels, or 257 for more than 256, in which case the
// census ends there. greySamples counts the samples that look grey (they are not colours);
// solidBlocks the 8 x 8 blocks whose samples ran alike, 0 when the census ended early or the area
// is too small to judge blocks. large: area is the middle of a tile, sampled more sparsely.
// Other pixel sizes answer 0 and count nothing.
int32_t countColours(const Rect& area, const Image* image, bool large, int32_t& greySamples,
                     int32_t& solidBlocks);

// What a census works in: one per thread, made at the thread's first census and kept for its
// life, so that a census allocates nothing once the block arrays have grown to the largest
// count met. Nothing is cleared between censuses: an entry belongs to the current one only when
// it carries the current generation.
struct CensusScratch
{
    template <typename Value>
    struct PerValueSize
    {
        // An open-addressed set, at most half full: a census holds at most 257 values.
        static constexpr uint32_t kSlotBits = 9;
        struct Slot
        {
            uint32_t stamp;
            Value value;
        };
        struct Block
        {
            uint32_t stamp;
            int32_t run; // samples alike so far; 0 after one differed
            Value first;
        };
        std::array<Slot, size_t(1) << kSlotBits> colours{};
        std::vector<Block> blocks;
    };

    PerValueSize<uint16_t> narrow;
    PerValueSize<uint32_t> wide;
    // 0 is never a census's own: it is what a cleared or new stamp holds.
    uint32_t generation = 0;
};

// The calling thread's census scratch.
CensusScratch& censusScratch();

} // namespace Vonari
