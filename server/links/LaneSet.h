#pragma once

#include <cstdint>
#include <vector>

namespace Vonari {

// One tile as the session hands it to its lanes. The payload stays the caller's.
struct LaneTile
{
    uint32_t tag = 0; // the serial of the update the tile belongs to
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t encoding = 0;
    uint32_t length = 0;
    const uint8_t* payload = nullptr;
};

// A session's extra tile connections beside its RFB link. This build accepts no lanes, so the
// set stays empty: updates carry every tile on the main link.
class LaneSet
{
public:
    int count() const { return 0; }
    // True for an empty list; false otherwise, as no lane could take the tiles.
    bool sendTiles(const std::vector<LaneTile>& tiles) { return tiles.empty(); }

    bool lanesInUse = false; // the client confirmed its lanes; session thread only
};

} // namespace Vonari
