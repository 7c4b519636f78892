/*
 * Decides whether a frame needs a colour pass and runs that pass over one area. The colour matrix
 * comes first, then either grey mode or the translation into the client's format, and last night
 * mode and quantizing, which work on the converted pixels.
 */
#include "core/RfbProtocol.h"

#include "base/FlightZone.h"
#include "base/ServerOptions.h"
#include "encoders/ColorEffects.h"

namespace Vonari {

namespace {

bool colourEffectOn()
{
    const ServerOptions& settings = options();
    return settings.nightMode || settings.grayMode || settings.colorMatrixEnabled
        || settings.quantize;
}

void shapeLike(Image& image, const Image& model, const PixelFormat& format)
{
    // Allocates only on a change, so that converting one area keeps what earlier calls wrote
    // elsewhere in the image.
    if (image.width != model.width || image.height != model.height || !image.hasFormat(format))
        image.allocate(model.width, model.height, format);
}

} // namespace

bool RfbProtocol::needsColourPass(const Encoder& encoder) const
{
    // An effect calls for the pass even when the encoder converts pixels itself.
    return colourEffectOn() || (!encoder.convertsPixels() && !frameView.hasFormat(clientFormat));
}

void RfbProtocol::convertPixels(const Image& source, Image& out, const Rect& area)
{
    FlightZone zone(FlightKind::Convert);
    const ServerOptions& settings = options();
    shapeLike(out, source, clientFormat);

    const Image* from = &source;
    if (settings.colorMatrixEnabled) {
        Image& matrixed = scratch.matrixImage;
        shapeLike(matrixed, source, source.format);
        // The matrix works in place, so it gets a copy and the source stays unchanged.
        matrixed.copyRect(&source, area.left, area.top, area);
        applyColorMatrix(area, matrixed);
        from = &matrixed;
    }

    if (settings.grayMode) {
        // Grey mode writes the client's format directly, so no translation follows it.
        applyGrayMode(area, out, *from, settings.grayRed, settings.grayGreen, settings.grayBlue);
    } else if (!from->hasFormat(clientFormat)) {
        if (convClient != clientFormat || convSource != from->format || !convColor.isPrepared()) {
            convColor.prepare(clientFormat, from->format);
            convClient = clientFormat;
            convSource = from->format;
        }
        convColor.translate(area, out, *from);
    } else {
        out.copyRect(from, area.left, area.top, area);
    }

    if (settings.nightMode)
        applyNightMode(area, out);
    if (settings.quantize)
        applyQuantize(area, out);
}

} // namespace Vonari
