/*
 * Copies the options the encoders need into a record of their own, so that later changes to the
 * server's options do not reach encoders already built.
 */
#include "encoders/EncoderSettings.h"

#include "base/ServerOptions.h"

namespace Vonari {

EncoderSettings EncoderSettings::from(const ServerOptions& options)
{
    // A field left out here would silently keep its default.
    return {
        .grayMode = options.grayMode,
        .grayRed = options.grayRed,
        .grayGreen = options.grayGreen,
        .grayBlue = options.grayBlue,
        .chromaThreshold = options.chromaThreshold,
        .chroma420 = options.chroma420,
        .trellJpg = options.trellJpg,
        .trellJpgDebug = options.trellJpgDebug,
        .videoCodec = options.videoCodec,
        .profile = options.profile,
        .forceFormatDither = options.forceFormatDither,
    };
}

} // namespace Vonari
