#pragma once

#include "base/Image.h"
#include "base/Region.h"

#include <cstdint>
#include <vector>

namespace Vonari {

// Turns two images of one size into damage: bands of 16 rows are compared in blocks of 16
// pixels, and a block column range that stays changed over consecutive bands grows into one
// tall 16-pixel-aligned rectangle. Keeps its scratch between calls.
class ChangeDetector
{
public:
    static constexpr int32_t kBlockSize = 16;   // pixels across a block, rows down a band

    struct Run
    {
        int32_t x0 = 0;         // block columns, x1 exclusive
        int32_t x1 = 0;
        int32_t startBand = 0;
    };

    // The largest per-byte difference that still counts as equal; 0 until set.
    void setTolerance(uint8_t equalWithin) { tolerance = equalWithin; }

    // Either image may be null. A size or format change damages the whole current image.
    Region diff(const Image* previous, const Image* current);

private:
    // Continues the open runs that the band repeats exactly and closes the others into out.
    void mergeBand(Region& out, int32_t band, int32_t width, int32_t height);

    void collectBandRuns(int32_t band);

    uint8_t tolerance = 0;
    std::vector<uint8_t> blockChanged;  // one flag per block of the current band
    std::vector<Run> openRuns;
    std::vector<Run> bandRuns;
};

} // namespace Vonari
