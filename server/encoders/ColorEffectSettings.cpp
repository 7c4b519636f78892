/*
 * Copies the nine colour-effect options out of the server options into a record of their own, by
 * value and unchecked, so nightPercent arrives here exactly as the options hold it.
 */
#include "encoders/ColorEffectSettings.h"

#include "base/ServerOptions.h"

namespace Vonari {

ColorEffectSettings ColorEffectSettings::from(const ServerOptions& options)
{
    return {
        .colorMatrixEnabled = options.colorMatrixEnabled,
        .colorMatrix = options.colorMatrix,
        .grayMode = options.grayMode,
        .grayRed = options.grayRed,
        .grayGreen = options.grayGreen,
        .grayBlue = options.grayBlue,
        .nightMode = options.nightMode,
        .nightPercent = options.nightPercent,
        .quantize = options.quantize,
    };
}

} // namespace Vonari
