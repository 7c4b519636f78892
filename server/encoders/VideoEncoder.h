#pragma once

#include "encoders/Encoder.h"

namespace Vonari {

// Encoding 30, which would stream the whole framebuffer through a video coder. This build
// has no coder, so it never produces data and is never admitted.
class VideoEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 30;

    using Encoder::Encoder;

    static bool coderAvailable() { return false; }

    int32_t encodingType() const override { return kEncoding; }
    bool encode(const Rect& rect, const Image* frame) override;
    bool usesTileSet() const override { return true; }
    bool wantsFullFrame() const override { return true; }
    // Empties out and fails.
    bool encodeTileSet(const std::vector<Rect>& tiles, const Image* frame,
                       std::vector<TilePayload>& out) override;
    bool convertsPixels() const override { return true; }
};

} // namespace Vonari
