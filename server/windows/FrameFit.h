#pragma once

#include "base/Image.h"
#include "encoders/ColorSIMD.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vonari {

// Fits a CPU frame into the output image by CaptureFit: rows copied, pixels doubled, or the
// picture scaled (averaged over areas, or enlarged bilinearly) between bars of 0; inside the
// picture the padding byte is 255 whatever the source's was. The area tables stay while the
// source and content sizes do, so a frame costs one pass.
class FrameFit
{
public:
    // source: srcWidth x srcHeight BGRX pixels, rows packed. The output's size is the target;
    // every one of its pixels is written.
    void fit(const uint8_t* source, int32_t srcWidth, int32_t srcHeight, Image& output);

    // How many times the area tables were built.
    uint64_t tableBuilds() const { return tableBuilds_; }

private:
    void ensureTaps(int32_t srcWidth, int32_t srcHeight, int32_t contentWidth,
                    int32_t contentHeight);

    std::vector<AreaTaps> tapsX_;
    std::vector<AreaTaps> tapsY_;
    // Source width and height, content width and height the tables were built for.
    std::array<int32_t, 4> tapsFor_{};
    uint64_t tableBuilds_ = 0;
};

} // namespace Vonari
