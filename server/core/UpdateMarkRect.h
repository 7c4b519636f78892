#pragma once

#include <array>
#include <cstdint>

namespace Vonari {

class IBuffer;

// One 256 x 256 block of the framebuffer in an update mark, with the checksum of what the
// encoder believes the client holds there; all zero when the mark carries no block here.
struct UpdateMarkBlock
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t checksum = 0;

    friend bool operator==(const UpdateMarkBlock&, const UpdateMarkBlock&) = default;
};

// The extra rectangle (-350) that tells a client the update's serial, how many of its tiles
// travel on the lanes, and how some blocks of its screen should look.
struct UpdateMarkRect
{
    static constexpr int kBlocks = 8;
    static constexpr uint16_t kTileCountMask = 0x7FFF;
    static constexpr uint16_t kFullFrameFlag = 0x8000;

    uint16_t laneTiles = 0;
    bool fullFrame = false; // the encoder sends whole frames
    uint32_t serial = 0;
    std::array<UpdateMarkBlock, kBlocks> blocks{};

    // The whole rectangle, its header included: 12 + 102 bytes.
    void write(IBuffer& out) const;
};

using UpdateMarkBlocks = std::array<UpdateMarkBlock, UpdateMarkRect::kBlocks>;

} // namespace Vonari
