/*
 * Maps the flat ServerOptions onto the nested ServerSettings in one expression, without checking a
 * value. Plain fields are copied, pushMode is computed from two options, and the forced format,
 * the encoders and the colour effects come from their own conversion functions.
 */
#include "core/ServerSettings.h"

#include "base/ServerOptions.h"
#include "core/ForcedFormat.h"

namespace Vonari {

// productProtocol feeds three fields, the session's flag of that name, pushMode and bgraAlpha, so
// a change to it reaches further than its name suggests.
ServerSettings ServerSettings::from(const ServerOptions& options)
{
    // pushMode is an exclusive or: productProtocol alone or invertUpdateMode alone gives true,
    // both or neither gives false. Designated initializers have to follow the order in which the
    // members are declared, so a new field goes in at its member's place.
    return ServerSettings{
        .display = {.helper = options.displayHelper, .standalone = options.standaloneDisplay},
        .virtualCursor = {.enabled = options.virtualCursor,
                          .size = options.virtualCursorSize,
                          .border = options.virtualCursorBorder},
        .outputSize = {options.resizeWidth, options.resizeHeight},
        .session =
            {
                .productProtocol = options.productProtocol,
                .pushMode = options.productProtocol != options.invertUpdateMode,
                .clipboardSync = options.clipboardSync,
                .cursorPipeline = options.cursorPipeline,
                .videoCeilingHz = options.videoCeilingHz,
                .encodings = {.forcedFormat =
                                  forcedFormat(options.forceFormat, options.forceFormatDither),
                              .jpegQuality = options.jpegQuality,
                              .encoders = EncoderSettings::from(options)},
                .input = {.keyMapMode = options.keyMapMode,
                          .ignoreMiddleButton = options.ignoreMiddleButton,
                          .fineScroll = options.fineScroll,
                          .fineScrollVertical = options.fineScrollVertical,
                          .fineScrollHorizontal = options.fineScrollHorizontal,
                          .wheelLinesVertical = options.wheelLinesVertical,
                          .wheelLinesHorizontal = options.wheelLinesHorizontal,
                          .reverseScrollVertical = options.reverseScrollVertical,
                          .reverseScrollHorizontal = options.reverseScrollHorizontal},
                .cursorShapes = {.richCursorOnly = options.richCursorLegacy,
                                 .bgraAlpha = options.productProtocol,
                                 .rescaleToOutput = options.resizeCursor},
                .colorEffects = ColorEffectSettings::from(options),
            },
    };
}

} // namespace Vonari
