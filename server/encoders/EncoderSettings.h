#pragma once

#include <cstdint>

namespace Vonari {

struct ServerOptions;

// The options the encoders read, fixed for the life of whatever is built with them. A record
// built by default holds the options' start values.
struct EncoderSettings
{
    bool grayMode = false;
    bool grayRed = false;
    bool grayGreen = false;
    bool grayBlue = false;
    // -1 never subsample, 0 subsample at every quality, N only while the quality is below N.
    int32_t chromaThreshold = 0;
    bool chroma420 = false; // 4:2:0 rather than 4:2:2
    bool trellJpg = false;
    bool trellJpgDebug = false; // a complexity marker in every tile
    bool videoCodec = false;
    bool profile = false; // statistics lines
    bool forceFormatDither = false; // Bayer dithering into 8-bit true colour

    static EncoderSettings from(const ServerOptions& options);

    friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;
};

} // namespace Vonari
